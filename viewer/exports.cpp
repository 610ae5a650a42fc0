// The three exports of Pictra.dll, by plain name.
#include <windows.h>

#include <cstdint>

#include "viewer_library.h"

extern "C" {

// Forwards to the namespaced function; extern "C" keeps the export name unmangled.
__declspec(dllexport) int WINAPI InitViewer(const wchar_t* opaque, int show_in_taskbar) {
  return pictra::InitViewer(opaque, show_in_taskbar);
}

// Passes id and value through unchanged.
__declspec(dllexport) int WINAPI InitParam(int id, intptr_t value) { return pictra::InitParam(id, value); }

#ifndef PICTRA_WITHOUT_SHOW_VIEWER
// Left out of builds that define PICTRA_WITHOUT_SHOW_VIEWER.
__declspec(dllexport) int WINAPI ShowViewer(const wchar_t* file_list, int start_index) {
  return pictra::ShowViewer(file_list, start_index);
}
#endif
}
