/*
 * Opens the clipboard, empties it, copies the text with its terminating zero into a movable global
 * block and hands the block over as CF_TEXT; the block is freed here only when that handover
 * fails.
 */
#include "app/clipboard.h"

#include <cstring>

namespace clipboard {

bool SetUtf8Text(HWND owner, const std::string& utf8) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool placed = false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
  if (block) {
    if (void* bytes = GlobalLock(block)) {
      memcpy(bytes, utf8.c_str(), utf8.size() + 1);
      GlobalUnlock(block);
      // The clipboard owns the block once it is set.
      placed = SetClipboardData(CF_TEXT, block) != nullptr;
    }
    if (!placed) GlobalFree(block);
  }
  CloseClipboard();
  return placed;
}

}  // namespace clipboard
