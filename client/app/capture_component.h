// The screen-capture component (QuollaCapture): "QuollaCapturex64.dll" beside
// the executable, loaded once per process at start and set up with its
// options. Screenshots (the main window) call StartScreenCapture. When the
// file or one of its three entry points is missing, nothing of it is called
// and screenshots are unavailable. Main thread; the module stays loaded
// until Unload (the main window's destruction) or the process end.
#pragma once

#include <windows.h>

#include <string>

namespace capture {

// Called by the component once per capture, possibly on a thread of its own,
// with 1 when an image was captured and put on the clipboard.
using CompletionCallback = void (*)(int result);
using StartScreenCaptureFn = int (*)(const char* path, CompletionCallback done, INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                                     INT_PTR, INT_PTR, INT_PTR, INT_PTR);
using InitScreenCaptureFn = int (*)(const char* init);
// value is a number or a pointer to a wide text, depending on id.
using InitCaptureParamWFn = int (*)(int id, INT_PTR value);

// What the component is started with.
inline constexpr const char kInitString[] = "Talvo";
inline constexpr const wchar_t kFileName[] = L"QuollaCapturex64.dll";

struct Component {
  HMODULE module = nullptr;
  StartScreenCaptureFn StartScreenCapture = nullptr;
  InitScreenCaptureFn InitScreenCapture = nullptr;
  InitCaptureParamWFn InitCaptureParamW = nullptr;
  bool ready() const { return module && StartScreenCapture && InitScreenCapture && InitCaptureParamW; }
};

// The process's component (empty until Load succeeds).
Component& Loaded();

// Loads folder + kFileName (folder ends in a backslash) unless loaded
// already, then InitScreenCapture(kInitString) and the ten options in their
// order; option 25 is shortcut_text (the language text "10028"). False, with
// nothing called and nothing kept loaded, when the file or an entry point is
// missing.
bool Load(const std::wstring& folder, const std::wstring& shortcut_text);
void Unload();

}  // namespace capture
