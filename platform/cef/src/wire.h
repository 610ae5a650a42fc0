// The byte format of the channel between the browser process and a render
// process: frames of [u32 length][u8 kind][body], little-endian, texts as
// UTF-16 code units (kept exactly, unpaired surrogates included). Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "include/cef_values.h"

namespace cef_impl {

// What a frame carries. B: browser process to render process; R: back.
enum class FrameKind : uint8_t {
  kProcessInfo = 1,    // B: extra_info list for OnRenderThreadCreated
  kBrowserAttach = 2,  // B: a browser of this process with its frames
  kBrowserClose = 3,   // B: the browser is gone
  kFrameAttach = 4,    // B: a frame appeared
  kFrameDetach = 5,    // B: a frame went
  kFrameNavigate = 6,  // B: a frame's address changed
  kLoadingState = 7,   // B: loading / back / forward state
  kProcessMessage = 8, // B, R: a CefProcessMessage (R: then the id of the frame whose page sent it, 0 outside any page)
  kEngine = 9,         // B, R: an engine message
  kFrameCommand = 10,  // R: a frame or browser operation asked in the render process
  kTrustedOrigins = 11,  // B: the origins whose pages may use native functions (browser id 0)
};

// Operations a render process asks of the browser process's frame or browser.
enum class FrameCommand : uint8_t {
  kLoadURL = 1,
  kExecuteJavaScript,
  kCopy,
  kPaste,
  kSelectAll,
  kGoBack,
  kGoForward,
  kReload,
  kReloadIgnoreCache,
  kStopLoad,
};

class WireWriter {
 public:
  explicit WireWriter(FrameKind kind);
  void U8(uint8_t v) { Raw(&v, 1); }
  void I32(int32_t v) { Raw(&v, 4); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  void Text(const CefString& s);
  void Text(const std::wstring& s);
  void Bytes(const std::string& b);
  void Value(CefRefPtr<CefValue> v);
  void List(CefRefPtr<CefListValue> list);
  // The finished frame, length prefix included.
  std::string Finish();

 private:
  void Raw(const void* p, size_t n) { buffer_.append(static_cast<const char*>(p), n); }
  std::string buffer_;
};

// Reads a frame's body. Every read fails (and later reads too) once the body
// is exhausted or malformed; check ok() at the end.
class WireReader {
 public:
  WireReader(const char* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t U8();
  int32_t I32();
  uint32_t U32();
  int64_t I64();
  double F64();
  std::wstring Text();
  std::string Bytes();
  CefRefPtr<CefValue> Value(int depth = 0);
  CefRefPtr<CefListValue> List(int depth = 0);
  bool ok() const { return ok_; }

 private:
  bool Take(void* out, size_t n);
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// Splits a byte stream into frame bodies. Feed what was read; Next gives
// each complete body (kind first). Oversized frames mark the stream broken.
class FrameSplitter {
 public:
  void Feed(const char* data, size_t size) { pending_.append(data, size); }
  bool Next(std::string* body);
  bool broken() const { return broken_; }

 private:
  std::string pending_;
  size_t offset_ = 0;
  bool broken_ = false;
};

}  // namespace cef_impl
