/*
 * Turns screencast frames, given as base64 text of a JPEG or PNG file, into 32-bit BGRA bitmaps.
 * DecodeBase64 fills bytes_, and Decode sends the bytes to the JPEG decoder when they open with
 * the start-of-image marker and to the PNG decoder otherwise. Each decoder writes straight into
 * out->pixels. The libjpeg decompressor (made on the first JPEG), the zlib stream and the bytes_
 * and raw_ buffers persist across calls, so calls on one FrameDecoder must not overlap. The PNG
 * path handles only 8-bit, non-interlaced RGB or RGBA and undoes the five scanline filters itself.
 */
#include "chromium/frame_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace chromium {

namespace {

// Reads PNG's big-endian fields: the bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Maps each base64 character to its 6-bit value and every other byte to -1. The static initializer
// fills the table once.
const int8_t* Base64Table() {
  static int8_t table[256];
  static bool made = [] {
    memset(table, -1, sizeof table);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return true;
  }();
  (void)made;
  return table;
}

// PNG's Paeth predictor picks whichever of left, up or upper-left lies nearest to left + up -
// upleft, preferring left, then up, on ties. For example, a=10, b=20, c=15 gives p=15 and
// distances 5, 5 and 0, so it returns 15.
inline uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out) {
  const int8_t* table = Base64Table();
  // Leaves room for 3 bytes per 4 characters, plus slack for an unpadded tail; the final resize
  // trims the vector to what was written.
  out->resize(text.size() / 4 * 3 + 3);
  uint8_t* o = out->data();
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    // Padding ends the data, and anything after it is ignored.
    if (ch == '=') break;
    int8_t v = table[static_cast<uint8_t>(ch)];
    if (v < 0) {
      if (ch == '\n' || ch == '\r' || ch == ' ' || ch == '\\') continue;  // "\/" is JSON's escape of "/"
      return false;
    }
    // Bits gather six at a time, and a byte is emitted whenever eight are available. For example,
    // three characters hold 18 bits and yield 2 bytes, leaving 2 bits unused.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<uint8_t>(acc >> bits);
    }
  }
  out->resize(o - out->data());
  return true;
}

// One decompressor for every frame: libjpeg's tables and buffers are made
// once. Its errors return here by longjmp instead of ending the program.
struct FrameDecoder::Jpeg {
  jpeg_decompress_struct info{};
  struct Errors {
    jpeg_error_mgr base;
    jmp_buf back;
  } errors{};
  std::vector<JSAMPROW> rows;

  // error_exit jumps back to DecodeJpeg's setjmp, and output_message is silenced, so libjpeg's
  // failures neither print nor end the program.
  Jpeg() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Errors*>(c->err)->back, 1); };
    errors.base.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
  }
  ~Jpeg() { jpeg_destroy_decompress(&info); }
};

// If inflateInit fails, zs_ready_ stays false and every PNG is refused.
FrameDecoder::FrameDecoder() { zs_ready_ = inflateInit(&zs_) == Z_OK; }

FrameDecoder::~FrameDecoder() {
  if (zs_ready_) inflateEnd(&zs_);
}

bool FrameDecoder::DecodeBase64(std::string_view base64, Bitmap* out) {
  if (!chromium::DecodeBase64(base64, &bytes_)) return false;
  return Decode(bytes_.data(), bytes_.size(), out);
}

bool FrameDecoder::Decode(const uint8_t* data, size_t size, Bitmap* out) {
  // JPEG is chosen by its start-of-image marker followed by another marker byte; anything else is
  // tried as PNG, which checks its own signature.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, out);
  return DecodePng(data, size, out);
}

bool FrameDecoder::DecodeJpeg(const uint8_t* data, size_t size, Bitmap* out) {
  if (!jpeg_) jpeg_ = std::make_unique<Jpeg>();
  jpeg_decompress_struct& info = jpeg_->info;
  // Warnings are counted per frame, since the same error manager serves every decode.
  jpeg_->errors.base.num_warnings = 0;
  // setjmp returns nonzero when error_exit jumps back here. The decompressor is then reset for the
  // next frame, and out may hold a partial picture.
  if (setjmp(jpeg_->errors.back)) {
    jpeg_abort_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  // Only three-component images with both sides between 1 and 16384 are taken.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3 ||
      info.image_width == 0 || info.image_height == 0 || info.image_width > 16384 || info.image_height > 16384) {
    jpeg_abort_decompress(&info);
    return false;
  }
  // Straight into the bitmap, four bytes a pixel with an opaque alpha.
  info.out_color_space = JCS_EXT_BGRA;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = FALSE;  // a screen picture: the plain chroma is sharper and cheaper
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  // Each row pointer points into out->pixels, so libjpeg writes BGRA with no copy; rows keeps its
  // capacity between frames.
  out->pixels.resize(size_t(out->width) * out->height);
  jpeg_->rows.resize(out->height);
  for (int y = 0; y < out->height; ++y)
    jpeg_->rows[y] = reinterpret_cast<JSAMPROW>(out->pixels.data() + size_t(y) * out->width);
  // jpeg_read_scanlines may return fewer rows than asked, so it is called until every row is done.
  while (info.output_scanline < info.output_height)
    jpeg_read_scanlines(&info, jpeg_->rows.data() + info.output_scanline, info.output_height - info.output_scanline);
  jpeg_finish_decompress(&info);
  // A damaged frame decodes with grey where its data ends: not shown.
  return jpeg_->errors.base.num_warnings == 0;
}

bool FrameDecoder::DecodePng(const uint8_t* data, size_t size, Bitmap* out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes is the smallest file that holds the signature and a full IHDR chunk: 8 + 12 + 13.
  if (!zs_ready_ || size < 33 || memcmp(data, kSignature, 8) != 0) return false;
  size_t at = 8;
  uint32_t width = 0, height = 0;
  int channels = 0;
  size_t stride = 0;
  bool header = false, done = false;
  // Each chunk has 4 length bytes, 4 type bytes, the body and a 4-byte CRC, hence the step of 12 +
  // length. The CRC is not checked.
  while (at + 12 <= size && !done) {
    uint32_t length = BigEndian32(data + at);
    const uint8_t* type = data + at + 4;
    const uint8_t* body = data + at + 8;
    // Written as a subtraction so that a huge length cannot wrap the sum; at + 12 <= size holds
    // here.
    if (length > size - at - 12) return false;
    if (memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      width = BigEndian32(body);
      height = BigEndian32(body + 4);
      uint8_t depth = body[8], color = body[9], interlace = body[12];
      if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return false;  // Chromium's forms only
      if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
      channels = color == 6 ? 4 : 3;
      stride = size_t(width) * channels;
      // raw_ holds each scanline with its leading filter byte: 100 RGBA pixels make 401-byte rows.
      raw_.resize((stride + 1) * height);
      // The stream restarts for each image, and every IDAT chunk inflates into the same raw_,
      // since the compressed data continues across chunks.
      inflateReset(&zs_);
      zs_.next_out = raw_.data();
      zs_.avail_out = static_cast<uInt>(raw_.size());
      header = true;
    } else if (memcmp(type, "IDAT", 4) == 0 && header) {
      zs_.next_in = const_cast<uint8_t*>(body);
      zs_.avail_in = length;
      int r = inflate(&zs_, Z_NO_FLUSH);
      // Z_BUF_ERROR only means no progress was possible with this chunk; any other error rejects
      // the file.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
    } else if (memcmp(type, "IEND", 4) == 0) {
      done = true;
    }
    at += 12 + length;
  }
  // avail_out must have reached zero: if any scanline byte was not inflated, the picture is
  // incomplete.
  if (!header || zs_.avail_out != 0) return false;

  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.resize(size_t(width) * height);
  uint8_t* previous = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* line = raw_.data() + y * (stride + 1);
    // Each filter adds back a prediction from the left pixel (bpp bytes earlier), the row above,
    // or both. The first row treats the row above as all zero.
    uint8_t filter = line[0];
    uint8_t* p = line + 1;
    const int bpp = channels;
    switch (filter) {
      case 0:
        break;
      case 1:
        // Sub: bytes of the first pixel have no left neighbour and stay as they are.
        for (size_t i = bpp; i < stride; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - bpp]);
        break;
      case 2:
        // Up: on the first row the row above is zero, so nothing changes.
        if (previous)
          for (size_t i = 0; i < stride; ++i) p[i] = static_cast<uint8_t>(p[i] + previous[i]);
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i) {
          int left = i >= size_t(bpp) ? p[i - bpp] : 0;
          int up = previous ? previous[i] : 0;
          // Average: for example, left 10 and up 21 add 15.
          p[i] = static_cast<uint8_t>(p[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i) {
          int left = i >= size_t(bpp) ? p[i - bpp] : 0;
          int up = previous ? previous[i] : 0;
          int upleft = (previous && i >= size_t(bpp)) ? previous[i - bpp] : 0;
          p[i] = static_cast<uint8_t>(p[i] + Paeth(left, up, upleft));
        }
        break;
      // An unknown filter type rejects the file.
      default:
        return false;
    }
    // Packing R into bits 16-23 and B into bits 0-7 gives B, G, R, A byte order in little-endian
    // memory.
    uint32_t* dst = out->pixels.data() + size_t(y) * width;
    if (channels == 4) {
      for (uint32_t x = 0; x < width; ++x, p += 4)
        dst[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    } else {
      for (uint32_t x = 0; x < width; ++x, p += 3)
        dst[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // Filters are undone in place, so the previous row is already rebuilt when the next row uses
    // it.
    previous = line + 1;
  }
  return true;
}

}  // namespace chromium
