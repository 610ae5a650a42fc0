// Captures run on the component's capture thread, one at a time: freeze the
// screen, let the user choose a region on the overlay, then put the region
// on the clipboard and write it as a JPEG file. The thread starts with the
// first capture and stays, its overlay window hidden between captures, so
// that a capture shows at once instead of first making a full-screen window;
// it holds a reference to this module, which therefore stays loaded until
// the process ends once a capture has run.
#pragma once

#include <windows.h>

#include <string>

#include "capture/options.h"

namespace quolla {

using CompletionCallback = void (*)(int result);

// Hands a capture of path (ANSI; empty: no file) with the current options to
// the capture thread, starting it when it does not run yet. done is called
// once, on that thread, at the capture's end: 1 when an image was captured
// and, as the options ask, put on the clipboard; 0 when the user cancelled
// or it failed. False, and done never called, while another capture runs or
// when the thread cannot start.
bool Start(const char* path, CompletionCallback done);

}  // namespace quolla
