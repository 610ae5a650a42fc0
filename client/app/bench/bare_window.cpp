// bare_window: the yardstick of the start-up benchmark, a plain Win32
// program that shows one window and paints it, nothing else.
#include <windows.h>

namespace {

// Paints only the area Windows marks as invalid, in gray, and ends the message loop when the
// window is destroyed; every other message goes to the default procedure.
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // A stock brush is owned by the system, so it is never deleted here.
    FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_DESTROY) {
    // The quit message makes GetMessageW return 0, which ends the loop in wWinMain.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = Proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // The benchmark looks for the window by the class name "BareWindow", so this name and the one in
  // CreateWindowExW must stay the same.
  window_class.lpszClassName = L"BareWindow";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"BareWindow", L"Bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, 330, 500, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  // Sends the first WM_PAINT straight to Proc instead of leaving it queued.
  UpdateWindow(window);
  MSG msg;
  // GetMessageW returns -1 on an error, so the loop stops on an error as well as on quit.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
