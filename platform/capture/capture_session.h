// One interactive capture, run on the component's own thread: freeze the
// screen, let the user choose a region on the overlay, then write the region
// as a JPEG file and put it on the clipboard. The session belongs to its
// thread.
#pragma once

#include <windows.h>

#include <string>

#include "capture/options.h"

namespace quolla {

using CompletionCallback = void (*)(int result);

struct Session {
  std::string path;  // ANSI; empty: no file
  CompletionCallback done = nullptr;
  Options options;
  HMODULE module = nullptr;  // the thread's reference to this component
};

// Runs the capture to its end on the calling thread (which gets the overlay
// window and its message loop). 1 when an image was captured and, as the
// options ask, put on the clipboard; 0 when the user cancelled or it failed.
int RunCapture(const Session& session);

// Starts a capture of path on a thread of its own that calls done once at
// its end; false (done is then never called) while another capture runs.
bool Start(const char* path, CompletionCallback done);

}  // namespace quolla
