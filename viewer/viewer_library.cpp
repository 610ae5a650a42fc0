/*
 * Runs the viewer on its own thread, which starts COM and GDI+, creates the frame window and pumps
 * its messages until the window's loop ends. The entry points never touch the window directly:
 * RunOnViewer sends each task to that thread with SendMessageW and waits for it. g_frame is set
 * only once the window exists and cleared when the loop ends, so calls made before InitViewer or
 * after the window closes return -1. InitViewer must come first, and it blocks until the window
 * exists or the thread gives up.
 */
#include "viewer_library.h"

#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>
#include <process.h>

#include <atomic>
#include <string>

#include "frame_wnd.h"
#include "messages.h"
#include "pictra_api.h"
#include "util.h"

namespace pictra {

namespace {

std::atomic<bool> g_show_in_taskbar{true};
HANDLE g_thread = nullptr;
std::atomic<CFrameWnd*> g_frame{nullptr};

// Teardown runs in reverse order of startup: the window is deleted before GDI+ and then COM are
// shut down.
unsigned __stdcall ViewerThread(void*) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Gdiplus::GdiplusStartupInput gdiplus_input;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplus_input, nullptr);

  HMODULE module = LibraryModule();
  DuiLib::CPaintManagerUI::SetInstance(module);
  DuiLib::CPaintManagerUI::SetResourceDll(module);

  const std::wstring folder = ModuleFolder(module);
  auto* frame = new CFrameWnd(module, folder, DownloadCache::DefaultFolder());
  // WS_EX_TOOLWINDOW keeps the window off the taskbar. The flag is read only here, at window
  // creation.
  const DWORD ex_style = g_show_in_taskbar ? WS_EX_WINDOWEDGE : (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);
  if (!frame->Create(nullptr, L"Quolla 图片查看器", WS_POPUP, ex_style)) {
    LogInfo(L"viewer window could not be created");
    delete frame;
    if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus);
    if (SUCCEEDED(com)) CoUninitialize();
    return 1;
  }
  g_frame = frame;
  frame->CenterWindow();

  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and either one ends the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // DuiLib gets the first look at each message; only messages it does not handle go through the
    // standard translate and dispatch.
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  // Both globals are cleared before the frame is deleted. RunOnViewer then returns false instead
  // of using a deleted window, and a later InitViewer can start a new thread.
  g_thread = nullptr;
  g_frame = nullptr;
  delete frame;
  PictureSurface::ReleaseThreadState();
  if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

HMODULE LibraryModule() {
  HMODULE module = nullptr;
  // Looking the module up by the address of this function gives the module that contains the
  // viewer code, whether that is the DLL or a program linking it in. The unchanged refcount means
  // nothing has to be released.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LibraryModule), &module);
  return module;
}

bool RunOnViewer(const std::function<void(CFrameWnd&)>& task) {
  CFrameWnd* frame = g_frame;
  if (!frame) return false;
  // Capturing by reference is valid because SendMessageW does not return until the viewer thread
  // has run the task.
  std::function<void()> call = [&] { task(*frame); };
  SendMessageW(frame->GetHWND(), UM_RUNTASK, reinterpret_cast<WPARAM>(&call), 0);
  return true;
}

int InitViewer(const wchar_t*, int show_in_taskbar) {
  g_show_in_taskbar = show_in_taskbar != 0;
  // The taskbar choice is stored even when the thread already runs, but it only affects a window
  // created later.
  if (g_thread) return 0;
  uintptr_t thread = _beginthreadex(nullptr, 0, &ViewerThread, nullptr, 0, nullptr);
  if (!thread) {
    LogInfo(L"viewer thread could not start");
    return 0;
  }
  g_thread = reinterpret_cast<HANDLE>(thread);
  // Wait until the window exists, so that the next calls find it; a thread
  // that ends without a window ends the wait as well.
  while (!g_frame && WaitForSingleObject(g_thread, 100) == WAIT_TIMEOUT) {
  }
  return 0;
}

int InitParam(int id, intptr_t value) {
  std::wstring text;
  // Only these three ids carry a string pointer. A zero value leaves the text empty.
  if ((id == kParamTooltips || id == kParamSaveName || id == kParamTitle) && value) {
    text = reinterpret_cast<const wchar_t*>(value);  // copied before the call returns
  }
  bool exists = RunOnViewer([&](CFrameWnd& frame) {
    switch (id) {
      case kParamShowMode: frame.SetShowMode(static_cast<int>(value)); break;
      case kParamTooltips: frame.SetTooltips(text); break;
      case kParamSaveName: frame.SetSaveName(text); break;
      case kParamTitle: frame.SetCaption(text); break;
      case kParamDragAndPaste: frame.SetDragAndPaste(static_cast<int>(value)); break;
      case kParamCloseCallback: frame.SetCloseCallback(reinterpret_cast<PictraCloseCallback>(value)); break;
      default: break;
    }
  });
  return exists ? 0 : -1;
}

int ShowViewer(const wchar_t* file_list, int start_index) {
  // A null list is treated as an empty one.
  const std::wstring list = file_list ? file_list : L"";
  bool exists = RunOnViewer([&](CFrameWnd& frame) {
    frame.ShowMediaList(list, start_index);
    ::ShowWindow(frame.GetHWND(), SW_SHOW);
    ::SetForegroundWindow(frame.GetHWND());
    ::SetFocus(frame.GetHWND());
  });
  return exists ? 0 : -1;
}

}  // namespace pictra
