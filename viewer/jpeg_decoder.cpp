/*
 * Decodes JPEG data held in memory with libjpeg, either reporting the picture size or writing
 * scaled BGRX rows into a buffer the caller supplies once the output size is known. Library errors
 * do not return: ErrorExit longjmps back to a setjmp point in each function, which destroys the
 * decompressor and returns false. Warnings are discarded, so truncated data still decodes as far
 * as it goes.
 */
#include "jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace pictra {

namespace {

// jpeg_error_mgr comes first so the library's err pointer can be cast back to the whole struct to
// reach the jump buffer.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf exit;
};

void ErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->exit, 1); }
void NoOutput(j_common_ptr) {}  // warnings (a cut-off file decodes what it has)

}  // namespace

bool ReadJpegSize(const uint8_t* data, size_t size, int* width, int* height) {
  // Data shorter than 4 bytes or not starting with the JPEG start marker is refused before libjpeg
  // sees it.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = &ErrorExit;
  errors.base.output_message = &NoOutput;
  // setjmp returns non-zero when ErrorExit jumps back after a failure in any later libjpeg call.
  if (setjmp(errors.exit)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // Only the header is read; no pixels are decoded.
  jpeg_read_header(&info, TRUE);
  *width = static_cast<int>(info.image_width);
  *height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return *width > 0 && *height > 0;
}

// Rounds up as the scaled decode does: 1001 by 8 gives (1001 + 7) / 8 = 126.
int JpegScaled(int size, int denominator) { return (size + denominator - 1) / denominator; }

bool DecodeJpeg(const uint8_t* data, size_t size, int denominator,
                const std::function<uint8_t*(int width, int height, size_t* stride)>& target,
                const std::atomic<bool>* cancel) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = &ErrorExit;
  errors.base.output_message = &NoOutput;
  // Nothing with a destructor lives between here and the end: a decoding
  // error jumps back to this point.
  if (setjmp(errors.exit)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // CMYK and YCCK are refused before the target is asked for rows.
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Colour space and scale must be set between reading the header and starting decompression,
  // which computes output_width and output_height from them.
  info.out_color_space = JCS_EXT_BGRX;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(denominator);
  jpeg_start_decompress(&info);
  size_t stride = 0;
  uint8_t* rows = target(static_cast<int>(info.output_width), static_cast<int>(info.output_height), &stride);
  if (!rows) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // Cancel is checked between batches of at most 16 rows; a cancelled decode leaves the target
    // partly written.
    if (cancel && *cancel) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    JSAMPROW lines[16];
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
    // Rows are addressed by the caller's stride, which may be larger than width times 4.
    for (JDIMENSION i = 0; i < count; ++i) lines[i] = rows + (first + i) * stride;
    jpeg_read_scanlines(&info, lines, count);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace pictra
