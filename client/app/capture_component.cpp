// Loading and setting up the screen-capture component.
#include "app/capture_component.h"

#include "app/log.h"

namespace capture {

Component& Loaded() {
  static Component component;
  return component;
}

bool Load(const std::wstring& folder, const std::wstring& shortcut_text) {
  Component& c = Loaded();
  if (c.module) return c.ready();
  // The full path, wide: the component is never searched for elsewhere, and
  // a folder name outside the ANSI code page still works.
  std::wstring path = folder + kFileName;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    CLog::OutPutInfo("capture component not loaded: error " + std::to_string(GetLastError()));
    return false;
  }
  Component found;
  found.module = module;
  found.StartScreenCapture = reinterpret_cast<StartScreenCaptureFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "StartScreenCapture")));
  found.InitScreenCapture = reinterpret_cast<InitScreenCaptureFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitScreenCapture")));
  found.InitCaptureParamW = reinterpret_cast<InitCaptureParamWFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "InitCaptureParamW")));
  if (!found.ready()) {
    CLog::OutPutInfo("capture component lacks an entry point; screenshots are unavailable");
    FreeLibrary(module);
    return false;
  }
  c = found;
  c.InitScreenCapture(kInitString);
  // Texts the component is given stay valid for the life of the process.
  static const std::wstring empty_text;
  static std::wstring shortcut;
  shortcut = shortcut_text;
  const INT_PTR options[][2] = {
      {1, 2},
      {2, 0},
      {3, 0xD69C42},
      {4, 0xFFAE00},
      {5, 240},
      {8, reinterpret_cast<INT_PTR>(empty_text.c_str())},
      {9, 0xFFFFFF},
      {10, reinterpret_cast<INT_PTR>(empty_text.c_str())},
      {6, 1},
      {25, reinterpret_cast<INT_PTR>(shortcut.c_str())},
  };
  for (const auto& option : options) c.InitCaptureParamW(static_cast<int>(option[0]), option[1]);
  return true;
}

void Unload() {
  Component& c = Loaded();
  if (c.module) FreeLibrary(c.module);
  c = Component();
}

}  // namespace capture
