// The library side of Pictra.dll: the three entry points and the viewer
// thread that owns the window. The entry points run on the caller's thread
// and hand every change to the viewer thread, which owns all window state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

namespace pictra {

class CFrameWnd;

int InitViewer(const wchar_t* opaque, int show_in_taskbar);
int InitParam(int id, intptr_t value);
int ShowViewer(const wchar_t* file_list, int start_index);

// The module whose resources and folder the viewer uses: the DLL, or the
// program that links the viewer in.
HMODULE LibraryModule();

// Runs `task` on the viewer thread with the window and waits for it; false
// when there is no window. For the entry points, tests and the benchmark.
bool RunOnViewer(const std::function<void(CFrameWnd&)>& task);

}  // namespace pictra
