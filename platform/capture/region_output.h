// Where a confirmed region goes: a JPEG file and the clipboard. Free
// functions; the capture thread.
#pragma once

#include <windows.h>

#include <string>

#include "capture/frozen_screen.h"

namespace quolla {

// Writes picture as a JPEG file at path (ANSI), creating every missing
// folder of the path first. False when nothing could be written.
bool WriteJpeg(const std::string& ansi_path, const Picture& picture);

// Puts picture on the clipboard as a device-independent bitmap (CF_DIB,
// 24 bits) owned by owner; the system offers it as CF_BITMAP as well.
bool PutOnClipboard(HWND owner, const Picture& picture);

}  // namespace quolla
