// Screencast frames decoded into bitmaps: every PNG filter, both pixel
// forms Chromium sends, JPEG, malformed input refused, and real frames in
// both formats.
#include <gtest/gtest.h>
#include <zlib.h>
// libjpeg's header needs size_t and FILE first.
#include <cstdio>
#include <jpeglib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "chromium/frame_decoder.h"
#include "test_chromium.h"

namespace {

// Appends one PNG chunk: the body length as 4 big-endian bytes, the 4-byte type and body, then the
// CRC-32 of type plus body. An empty IEND body gives length 0 and 12 bytes in all.
void Chunk(std::string* png, const char* type, const std::string& body) {
  auto be32 = [png](uint32_t v) {
    for (int i = 3; i >= 0; --i) png->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  be32(static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  png->append(typed);
  be32(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
}

// A PNG whose rows use filters 0..4 in turn; pixels from pixel(x, y) as RGBA.
std::string EncodePng(int w, int h, int channels, uint32_t (*pixel)(int, int)) {
  // `raw` holds the scanlines as zlib will see them: each row is a filter-type byte followed by
  // its filtered bytes. `previous` starts as zeros, so the first row's "above" bytes are 0.
  std::string raw;
  std::vector<uint8_t> previous(w * channels, 0), line(w * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = pixel(x, y);
      // Channel c takes byte 24-8c of the RGBA value: red from the top byte down to alpha in the
      // low byte. With 3 channels, alpha is left out.
      for (int c = 0; c < channels; ++c) line[x * channels + c] = static_cast<uint8_t>(p >> (24 - 8 * c));
    }
    // Rows cycle through the filter types 0 to 4, so only images at least five rows high use every
    // filter.
    int filter = y % 5;
    raw.push_back(static_cast<char>(filter));
    for (int i = 0; i < w * channels; ++i) {
      // `a` is the same channel one pixel to the left, `b` is the byte above, and `c` is the byte
      // above-left. Each is 0 past the left edge.
      int a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      // Average filter: integer division floors, e.g. a=7, b=4 gives 5.
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
        // Paeth filter: whichever of a, b, c is nearest to a+b-c, with ties going to a, then b.
        predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The difference is stored modulo 256 by the char cast, e.g. 3 - 250 becomes 9.
      raw.push_back(static_cast<char>(line[i] - predictor));
    }
    previous = line;
  }
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  for (int v : {w, h})
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  // The header fields after width and height are: bit depth 8, colour type 6 (RGBA) or 2 (RGB),
  // then zero compression, filter and interlace methods.
  header += std::string{8, static_cast<char>(channels == 4 ? 6 : 2), 0, 0, 0};
  Chunk(&png, "IHDR", header);
  // compressBound gives the largest possible output. The string is then cut to the size `compress`
  // actually wrote.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  // Split over two IDAT chunks, as encoders may.
  Chunk(&png, "IDAT", packed.substr(0, packed.size() / 2));
  Chunk(&png, "IDAT", packed.substr(packed.size() / 2));
  Chunk(&png, "IEND", "");
  return png;
}

// Red is x*7, green is y*13, blue is (x^y)*3, and alpha is always 0x80. Gradient(2,3) is
// 0x0E270380.
uint32_t Gradient(int x, int y) { return (uint32_t(x * 7) << 24) | (uint32_t(y * 13) << 16) | (uint32_t((x ^ y) * 3) << 8) | 0x80; }

// Standard base64 with '=' padding. Each 3 bytes make 4 characters; "ab" becomes "YWI=".
std::string Base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// The decoder's pixels are alpha in the top byte, then red, green and blue. 3-channel images are
// expected fully opaque. Gradient(2,3) with 4 channels is expected as 0x800E2703.
TEST(FrameDecoderTest, DecodesEveryFilterInBothPixelForms) {
  chromium::FrameDecoder decoder;
  chromium::Bitmap bitmap;
  for (int channels : {3, 4}) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 11}, std::pair{37, 20}}) {
      std::string png = EncodePng(w, h, channels, Gradient);
      ASSERT_TRUE(decoder.DecodeBase64(Base64(png), &bitmap)) << channels << " " << w << "x" << h;
      ASSERT_EQ(bitmap.width, w);
      ASSERT_EQ(bitmap.height, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = Gradient(x, y);
          uint32_t alpha = channels == 4 ? (p & 0xFF) : 0xFF;
          uint32_t expected = (alpha << 24) | (p >> 8);
          ASSERT_EQ(bitmap.pixels[y * w + x], expected) << "pixel " << x << "," << y << " channels " << channels;
        }
    }
  }
}

// A JPEG as Chromium makes one (RGB), at the best quality and without
// chroma subsampling, so that flat colours come back within a step or two.
std::string EncodeJpeg(int w, int h, uint32_t (*pixel)(int, int)) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the output buffer itself. It is copied into a string before it is
  // released with `free`.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // Every component at sampling factor 1 means no chroma subsampling.
  for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> line(w * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) line[x * 3 + c] = static_cast<uint8_t>(pixel(x, info.next_scanline) >> (24 - 8 * c));
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string jpeg(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return jpeg;
}

// Four flat quarters: the colours survive the format.
uint32_t Quarters(int x, int y) {
  static const uint32_t colours[4] = {0xFA006400, 0x0AC81E00, 0x2040F000, 0xFFFFFF00};
  // x at or past 16 adds 1 and y at or past 16 adds 2. This gives indexes 0 to 3 for top-left,
  // top-right, bottom-left and bottom-right. A 1x1 image uses only the first colour.
  return colours[(x >= 16 ? 1 : 0) + (y >= 16 ? 2 : 0)];
}

// Each of the four bytes within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
  // All four bytes are compared, including alpha, so decoded JPEG pixels must also come out
  // opaque.
  for (int shift : {0, 8, 16, 24})
    if (abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(FrameDecoderTest, DecodesJpegFramesOpaque) {
  chromium::FrameDecoder decoder;
  chromium::Bitmap bitmap;
  for (auto [w, h] : {std::pair{1, 1}, std::pair{32, 32}, std::pair{45, 37}}) {
    ASSERT_TRUE(decoder.DecodeBase64(Base64(EncodeJpeg(w, h, Quarters)), &bitmap)) << w << "x" << h;
    ASSERT_EQ(bitmap.width, w);
    ASSERT_EQ(bitmap.height, h);
    // Away from the quarters' edges, where the format blurs.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}}) {
      uint32_t p = Quarters(x, y);
      EXPECT_TRUE(Near(bitmap.pixels[y * w + x], 0xFF000000u | (p >> 8)))
          << std::hex << bitmap.pixels[y * w + x] << " at " << std::dec << x << "," << y << " of " << w << "x" << h;
    }
  }
}

TEST(FrameDecoderTest, RefusesMalformedFrames) {
  chromium::FrameDecoder decoder;
  chromium::Bitmap bitmap;
  std::string good = EncodePng(8, 8, 3, Gradient);
  // Dropping 30 bytes removes the 12-byte IEND chunk and the tail of the data chunk before it.
  std::string truncated = good.substr(0, good.size() - 30);
  // The first six signature bytes are replaced; the remaining two are kept.
  std::string not_png = "GIF89a" + good.substr(6);
  for (const std::string& bad : {truncated, not_png, std::string("\x89PNG")}) {
    EXPECT_FALSE(decoder.DecodeBase64(Base64(bad), &bitmap));
  }
  EXPECT_FALSE(decoder.DecodeBase64("!!not base64!!", &bitmap));
  // The same for JPEG: cut anywhere, or not a colour picture.
  std::string jpeg = EncodeJpeg(40, 40, Gradient);
  // The JPEG is cut inside its opening markers, at its middle, and just short of its end.
  for (size_t keep : {size_t(3), size_t(20), jpeg.size() / 2, jpeg.size() - 8})
    EXPECT_FALSE(decoder.DecodeBase64(Base64(jpeg.substr(0, keep)), &bitmap)) << "cut at " << keep;
  // The decoder is still usable after a failure.
  EXPECT_TRUE(decoder.DecodeBase64(Base64(good), &bitmap));
  EXPECT_TRUE(decoder.DecodeBase64(Base64(jpeg), &bitmap));
}

// The parameter is the screencast format asked of Chromium, "png" or "jpeg".
class ChromiumFrameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ChromiumFrameTest, DecodesChromiumsScreencastFrame) {
  // Frames sent while the new size takes effect may still have the old
  // one: frames are decoded until one has the page's size. A blinking dot
  // in a corner keeps frames coming.
  HANDLE got = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::mutex lock;
  std::string frame;
  chromium_test::Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  browser.SetEventHandler([&](const std::string& session, std::string_view method, chromium::JsonValue& params) {
    if (method != "Page.screencastFrame") return;
    const chromium::JsonValue* metadata = chromium::Member(params, "metadata");
    // Every frame is acknowledged, including those of other sizes, since the screencast sends
    // further frames only after acknowledgement.
    browser.client.Send(session, "Page.screencastFrameAck",
                        chromium::Json().Int("sessionId", chromium::GetInt(params, "sessionId")).Done());
    // Only frames whose device width is the requested 320 are kept; the newest replaces any
    // earlier one.
    if (metadata && chromium::GetNumber(*metadata, "deviceWidth") == 320) {
      std::lock_guard<std::mutex> hold(lock);
      frame = chromium::GetString(params, "data");
      SetEvent(got);
    }
  });
  std::string session = browser.NewPage(
      "data:text/html,<style>@keyframes b{to{opacity:0}}</style><body style='margin:0;background:rgb(10,200,30)'>"
      "<div style='width:50px;height:40px;background:rgb(250,0,100)'></div><div style='position:fixed;right:0;"
      "bottom:0;width:2px;height:2px;background:black;animation:b .1s infinite alternate'></div></body>");
  chromium::DevToolsClient::Answer answer;
  // The page is forced to 320x200 at scale 1, the size the loop below waits for.
  browser.client.Call(session, "Emulation.setDeviceMetricsOverride",
                      chromium::Json().Int("width", 320).Int("height", 200).Num("deviceScaleFactor", 1).Bool("mobile", false).Done(),
                      &answer);
  browser.client.Call(session, "Page.enable", "{}", &answer);
  ASSERT_TRUE(browser.client.Call(session, "Page.startScreencast", chromium::Json().Str("format", GetParam()).Done(), &answer))
      << answer.error;
  chromium::FrameDecoder decoder;
  chromium::Bitmap bitmap;
  const ULONGLONG deadline = GetTickCount64() + 20000;
  do {
    ASSERT_EQ(WaitForSingleObject(got, 20000), WAIT_OBJECT_0);
    std::lock_guard<std::mutex> hold(lock);
    // Decoding under the lock stops the handler from replacing `frame` partway through.
    ASSERT_TRUE(decoder.DecodeBase64(frame, &bitmap));
  } while ((bitmap.width != 320 || bitmap.height != 200) && GetTickCount64() < deadline);
  EXPECT_EQ(bitmap.width, 320);
  EXPECT_EQ(bitmap.height, 200);
  // Exact in PNG; JPEG's subsampled colour shifts flat areas by a few steps.
  auto at = [&](int x, int y) { return bitmap.pixels[y * 320 + x]; };
  if (std::string(GetParam()) == "png") {
    EXPECT_EQ(at(200, 100), 0xFF0AC81Eu);  // rgb(10,200,30)
    EXPECT_EQ(at(10, 10), 0xFFFA0064u);    // rgb(250,0,100)
  } else {
    EXPECT_TRUE(Near(at(200, 100), 0xFF0AC81Eu, 12)) << std::hex << at(200, 100);
    EXPECT_TRUE(Near(at(10, 10), 0xFFFA0064u, 12)) << std::hex << at(10, 10);
  }
  // The handler is cleared before Close so that it, holding references to this test's locals, is
  // not called again.
  browser.SetEventHandler(nullptr);
  browser.Close();
  CloseHandle(got);
}

INSTANTIATE_TEST_SUITE_P(Formats, ChromiumFrameTest, ::testing::Values("png", "jpeg"));

}  // namespace
