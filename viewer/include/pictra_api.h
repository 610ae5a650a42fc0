// The entry points of Pictra.dll as its callers see them: the three exports,
// their parameter ids and the close callback. Shared by the viewer library and
// the launcher; every value that can carry a pointer is pointer-sized.
#pragma once

#include <windows.h>

#include <cstdint>

namespace pictra {

// Ids of InitParam. Any other id is accepted and ignored.
enum ParamId : int {
  kParamShowMode = 1,        // integer: 0 opens pictures at 100 %, else fit
  kParamTooltips = 2,        // wide string: ";"-separated button texts
  kParamSaveName = 3,        // wide string: prefix of the proposed save name
  kParamTitle = 4,           // wide string: window caption
  kParamDragAndPaste = 5,    // integer: non-zero accepts drops and Ctrl+V
  kParamCloseCallback = 100  // PictraCloseCallback: called with 0 on close
};

}  // namespace pictra

// Runs on the viewer thread when the window closes; must return at once.
typedef void(WINAPI* PictraCloseCallback)(int reason);

typedef int(WINAPI* PictraInitViewerFn)(const wchar_t* opaque, int show_in_taskbar);
typedef int(WINAPI* PictraInitParamFn)(int id, intptr_t value);
typedef int(WINAPI* PictraShowViewerFn)(const wchar_t* file_list, int start_index);
