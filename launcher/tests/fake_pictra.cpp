// Records the calls the launcher makes into "calls.txt" beside this library,
// one line each, and plays a user who closes the viewer soon after it shows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "pictra_api.h"

namespace {

// Set in DllMain and used to find the folder that calls.txt goes into.
HMODULE g_module = nullptr;
PictraCloseCallback g_close = nullptr;

// Appends a line, so every call of the run accumulates in one file.
void Record(const std::wstring& line) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(g_module, path, MAX_PATH);
  std::wstring file = path;
  file = file.substr(0, file.rfind(L'\\') + 1) + L"calls.txt";
  FILE* f = _wfopen(file.c_str(), L"ab");
  if (!f) return;
  std::wstring text = line + L"\n";
  // n counts the terminating zero, so one byte fewer than the buffer is written.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  fwrite(utf8.data(), 1, utf8.size() - 1, f);
  fclose(f);
}

// Calls the callback from its own thread 50 ms after the show, with "close" recorded before the
// callback, so it is always the last line.
DWORD WINAPI CloseLater(void*) {
  Sleep(50);
  Record(L"close");
  if (g_close) g_close(0);
  return 0;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}

extern "C" {

__declspec(dllexport) int WINAPI InitViewer(const wchar_t* opaque, int show_in_taskbar) {
  Record(L"InitViewer|" + std::wstring(opaque) + L"|" + std::to_wstring(show_in_taskbar));
  return 0;
}

__declspec(dllexport) int WINAPI InitParam(int id, intptr_t value) {
  std::wstring text;
  // Ids 2, 3 and 4 carry wide-string pointers, id 100 carries the callback, and any other id is
  // recorded as a number.
  if (id == 2 || id == 3 || id == 4) {
    text = reinterpret_cast<const wchar_t*>(value);
  } else if (id == 100) {
    g_close = reinterpret_cast<PictraCloseCallback>(value);
    text = value ? L"callback" : L"null";
  } else {
    text = std::to_wstring(value);
  }
  Record(L"InitParam|" + std::to_wstring(id) + L"|" + text);
  return 0;
}

__declspec(dllexport) int WINAPI ShowViewer(const wchar_t* file_list, int start_index) {
  Record(L"ShowViewer|" + std::wstring(file_list) + L"|" + std::to_wstring(start_index));
  // Closing the handle at once leaves the thread running.
  CloseHandle(CreateThread(nullptr, 0, CloseLater, nullptr, 0, nullptr));
  return 0;
}
}
