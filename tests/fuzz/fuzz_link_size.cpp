// The link window's size from setOpenLinkPolicy's configuration: any text
// gives nothing or a size within the screen (or the size kept).
#include "browser/dispatcher.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const dispatch::Size current{920, 680}, screen{1920, 1080};
  auto result = dispatch::LinkWindowSize(fuzz::Bytes(data, size), current, screen);
  if (result) {
    FUZZ_CHECK(result->width <= screen.width || result->width == current.width);
    FUZZ_CHECK(result->height <= screen.height || result->height == current.height);
  }
  return 0;
}
