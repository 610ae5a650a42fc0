// Keeps the Wine desktop of a test run alive while the tests run.
//
// Wine starts its desktop process for the first program that needs a window
// and hands it that program's standard error; the desktop ends only a few
// seconds after its last user. A test that happened to start it would then
// look busy to the test runner until every other window program had ended.
// Started first, with its output detached, this program is the one that
// starts the desktop, and it stays a user of it until it is stopped. It
// writes "ready" to its standard output once the desktop is there.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!window) return 1;
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr);
  CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
