#include "picture_surface.h"

#include <process.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "jpeg_decoder.h"
#include "util.h"

namespace pictra {

namespace {

template <class T>
void Release(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// Freed pixel memory kept for the next picture. Shared by all threads: the
// decoding threads are new for every picture, and what the viewer thread
// frees or makes ready must serve them. Lives as long as the process.
struct SpareMemory {
  struct Block {
    uint8_t* data;
    size_t capacity;
  };
  std::mutex mutex;
  std::vector<Block> blocks;
};
constexpr size_t kMaxSpareBlocks = 4;

SpareMemory& Spares() {
  static SpareMemory* spares = new SpareMemory();
  return *spares;
}

// The drawn part of the picture last painted on this thread, kept so that a
// repaint without a zoom or pan change is a plain copy.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width = 0, height = 0;
  const void* owner = nullptr;
  RECT dest = {0, 0, 0, 0};
  RECT part = {0, 0, 0, 0};
  bool quick = false;

  ~Canvas() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }

  bool Ensure(int w, int h) {
    if (bitmap && w <= width && h <= height) return true;
    if (!dc && !(dc = CreateCompatibleDC(nullptr))) return false;
    w = std::max(w, width);
    h = std::max(h, height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* memory = nullptr;
    HBITMAP fresh = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!fresh) return false;
    HGDIOBJ previous = SelectObject(dc, fresh);
    if (bitmap) {
      DeleteObject(bitmap);
    } else {
      old = previous;
    }
    bitmap = fresh;
    bits = static_cast<uint32_t*>(memory);
    width = w;
    height = h;
    owner = nullptr;
    return true;
  }
};

// Formats the codec converts for us that carry no transparency.
bool IsOpaqueFormat(const WICPixelFormatGUID& f) {
  return f == GUID_WICPixelFormat24bppRGB || f == GUID_WICPixelFormat48bppRGB ||
         f == GUID_WICPixelFormat8bppGray || f == GUID_WICPixelFormat16bppGray ||
         f == GUID_WICPixelFormatBlackWhite || f == GUID_WICPixelFormat32bppCMYK ||
         f == GUID_WICPixelFormat16bppBGR555 || f == GUID_WICPixelFormat16bppBGR565;
}

// Reading one pixel as premultiplied BGRA from the three source layouts.
enum class Layout { kBgr, kBgrx, kPbgra };

template <Layout L>
inline uint32_t Pixel(const uint8_t* row, int x) {
  if constexpr (L == Layout::kBgr) {
    const uint8_t* p = row + x * 3;
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  } else if constexpr (L == Layout::kBgrx) {
    return reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
  } else {
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
}

// Average of four BGRA pixels, channel by channel.
inline uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t rb = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF) + 0x00020002) >> 2;
  uint32_t ag = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) + ((c >> 8) & 0x00FF00FF) +
                 ((d >> 8) & 0x00FF00FF) + 0x00020002) >> 2;
  return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
}

// a + (b − a) × f ÷ 256 for each channel; f in 0 … 256.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  uint32_t ag = (((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f) & 0xFF00FF00;
  return rb | ag;
}

// Pixels a resampling pass reads: a window onto one level.
struct SourceView {
  const uint8_t* base;  // first pixel of the window
  size_t stride;        // bytes per row of the window
  Layout layout;
  int left, top;        // window position in level pixels
  int width, height;    // window size
  int level_width, level_height;
};

// Output column or row i of the drawn part → source position within the
// window: whole pixel and 1/256 fraction towards the next one.
struct Axis {
  std::vector<int> index;
  std::vector<uint32_t> fraction;
};

Axis MakeAxis(int part_start, int count, int dest_start, int dest_size, int level_size, int window_start,
              int window_size, bool smooth) {
  Axis axis;
  axis.index.resize(count);
  axis.fraction.resize(count);
  const double scale = static_cast<double>(level_size) / dest_size;
  for (int i = 0; i < count; ++i) {
    double u = (part_start + i - dest_start + 0.5) * scale - (smooth ? 0.5 : 0.0);
    if (u < 0) u = 0;
    int whole = static_cast<int>(u);
    uint32_t fraction = smooth ? static_cast<uint32_t>((u - whole) * 256.0) : 0;
    int local = std::clamp(whole - window_start, 0, window_size - 1);
    if (local + 1 >= window_size) fraction = 0;
    axis.index[i] = local;
    axis.fraction[i] = fraction;
  }
  return axis;
}

// One source row resampled horizontally.
template <Layout L>
void HorizontalPass(const uint8_t* row, const Axis& xs, uint32_t* out) {
  const int n = static_cast<int>(xs.index.size());
  const int* index = xs.index.data();
  const uint32_t* fraction = xs.fraction.data();
  for (int x = 0; x < n; ++x) {
    uint32_t p = Pixel<L>(row, index[x]);
    if (fraction[x]) p = Lerp(p, Pixel<L>(row, index[x] + 1), fraction[x]);
    out[x] = p;
  }
}

// Output rows [first, last) of the part.
template <Layout L>
void Sample(const SourceView& src, const Axis& xs, const Axis& ys, int first, int last, uint32_t* out,
            int out_stride) {
  const int width = static_cast<int>(xs.index.size());
  // Two horizontally resampled rows, reused while the source row repeats.
  std::vector<uint32_t> upper(width), lower(width);
  int upper_row = -1, lower_row = -1;
  for (int y = first; y < last; ++y) {
    const int sy = ys.index[y];
    const uint32_t fy = ys.fraction[y];
    if (upper_row != sy) {
      if (lower_row == sy) {
        upper.swap(lower);
        std::swap(upper_row, lower_row);
      } else {
        HorizontalPass<L>(src.base + static_cast<size_t>(sy) * src.stride, xs, upper.data());
        upper_row = sy;
      }
    }
    uint32_t* row = out + static_cast<size_t>(y) * out_stride;
    if (!fy) {
      std::copy(upper.begin(), upper.end(), row);
      continue;
    }
    if (lower_row != sy + 1) {
      HorizontalPass<L>(src.base + static_cast<size_t>(sy + 1) * src.stride, xs, lower.data());
      lower_row = sy + 1;
    }
    for (int x = 0; x < width; ++x) row[x] = Lerp(upper[x], lower[x], fy);
  }
}

void SampleRows(const SourceView& src, const Axis& xs, const Axis& ys, int first, int last, uint32_t* out,
                int out_stride) {
  switch (src.layout) {
    case Layout::kBgr: Sample<Layout::kBgr>(src, xs, ys, first, last, out, out_stride); break;
    case Layout::kBgrx: Sample<Layout::kBgrx>(src, xs, ys, first, last, out, out_stride); break;
    case Layout::kPbgra: Sample<Layout::kPbgra>(src, xs, ys, first, last, out, out_stride); break;
  }
}

// A second thread that resamples half of a large part while the viewer
// thread does the other half. Started on first need, so that other threads
// touching this file's per-thread state get none; when that state is freed
// it is told to quit and frees its own state (it is not waited for).
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    if (!thread_) return;
    state_->quit = true;
    SetEvent(state_->go);
    CloseHandle(thread_);
  }
  bool available() {
    if (tried_) return thread_ != nullptr;
    tried_ = true;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 2) return false;
    auto state = std::make_unique<State>();
    state->go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    state->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!state->go || !state->done) return false;
    thread_ = CreateThread(nullptr, 0, &Helper::Main, state.get(), 0, nullptr);
    if (thread_) state_ = state.release();
    return thread_ != nullptr;
  }
  void Start(std::function<void()> job) {
    state_->job = std::move(job);
    SetEvent(state_->go);
  }
  void Wait() { WaitForSingleObject(state_->done, INFINITE); }

 private:
  struct State {
    HANDLE go = nullptr, done = nullptr;
    std::function<void()> job;
    bool quit = false;
    ~State() {
      if (go) CloseHandle(go);
      if (done) CloseHandle(done);
    }
  };
  static DWORD WINAPI Main(void* param) {
    std::unique_ptr<State> state(static_cast<State*>(param));
    for (;;) {
      WaitForSingleObject(state->go, INFINITE);
      if (state->quit) return 0;
      state->job();
      SetEvent(state->done);
    }
  }
  bool tried_ = false;
  HANDLE thread_ = nullptr;
  State* state_ = nullptr;  // owned by the thread once it runs
};
// What this file keeps per thread. Reached through a plain thread-local
// pointer and freed by PictureSurface::ReleaseThreadState: thread-local
// objects with destructors are run by the C++ runtime's thread-exit hooks,
// which under our threading runtime can leave the process hanging in its
// exit once several threads have used them.
struct ThreadState {
  Canvas canvas;
  Helper helper;
};
thread_local ThreadState* t_state = nullptr;

ThreadState& State() {
  if (!t_state) t_state = new ThreadState();
  return *t_state;
}

template <Layout L>
void HalveRows(const uint8_t* a, const uint8_t* b, int source_width, int width, uint32_t* out) {
  for (int x = 0; x < width; ++x) {
    const int x1 = std::min(2 * x, source_width - 1), x2 = std::min(2 * x + 1, source_width - 1);
    out[x] = Average4(Pixel<L>(a, x1), Pixel<L>(a, x2), Pixel<L>(b, x1), Pixel<L>(b, x2));
  }
}

}  // namespace

PictureSurface::Buffer::~Buffer() {
  if (!data_) return;
  SpareMemory& spares = Spares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  if (spares.blocks.size() < kMaxSpareBlocks) {
    spares.blocks.push_back({data_, capacity_});
  } else {
    delete[] data_;
  }
}

PictureSurface::Buffer::Buffer(Buffer&& other) noexcept : data_(other.data_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.capacity_ = 0;
}

PictureSurface::Buffer& PictureSurface::Buffer::operator=(Buffer&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  return *this;
}

bool PictureSurface::Buffer::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  // The smallest spare block that fits, else fresh memory.
  uint8_t* fresh = nullptr;
  size_t capacity = bytes;
  {
    SpareMemory& spares = Spares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    auto& spare = spares.blocks;
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it) {
      if (it->capacity >= bytes && (best == spare.end() || it->capacity < best->capacity)) best = it;
    }
    if (best != spare.end()) {
      fresh = best->data;
      capacity = best->capacity;
      spare.erase(best);
    }
  }
  if (!fresh) {
    fresh = new (std::nothrow) uint8_t[bytes];
    if (!fresh) return false;
  }
  Buffer old(std::move(*this));  // handed back to the spares
  data_ = fresh;
  capacity_ = capacity;
  return true;
}

void PictureSurface::Buffer::Warm(size_t bytes) {
  SpareMemory& spares = Spares();
  {
    std::lock_guard<std::mutex> lock(spares.mutex);
    for (const SpareMemory::Block& b : spares.blocks) {
      if (b.capacity >= bytes) return;
    }
  }
  uint8_t* data = new (std::nothrow) uint8_t[bytes];
  if (!data) return;
  for (size_t i = 0; i < bytes; i += 4096) data[i] = 0;
  std::lock_guard<std::mutex> lock(spares.mutex);
  auto& spare = spares.blocks;
  if (spare.size() >= kMaxSpareBlocks) {
    auto smallest = std::min_element(spare.begin(), spare.end(),
                                     [](const auto& a, const auto& b) { return a.capacity < b.capacity; });
    delete[] smallest->data;
    spare.erase(smallest);
  }
  spare.push_back({data, bytes});
}

struct PictureSurface::FullDecode {
  std::shared_ptr<const std::string> bytes;
  HWND notify = nullptr;
  UINT message = 0;
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  bool started = false;  // viewer thread only
  bool ok = false;
  Buffer pixels;
};

PictureSurface::~PictureSurface() {
  if (pending_) pending_->cancel = true;  // the decode ends early and frees itself
  Release(source_);
  if (t_state && t_state->canvas.owner == this) t_state->canvas.owner = nullptr;
}

void PictureSurface::ReleaseThreadState() {
  delete t_state;
  t_state = nullptr;
}

std::unique_ptr<PictureSurface> PictureSurface::Load(const std::wstring& path, const LoadHint& hint) {
  std::unique_ptr<PictureSurface> surface(new PictureSurface());
  if (surface->LoadJpeg(path, hint)) return surface;
  return LoadWithSystemCodec(path);
}

std::unique_ptr<PictureSurface> PictureSurface::LoadWithSystemCodec(const std::wstring& path) {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    LogInfo(L"imaging codecs unavailable");
    return nullptr;
  }
  std::unique_ptr<PictureSurface> surface(new PictureSurface());
  bool ok = surface->Decode(factory, path);
  factory->Release();
  if (!ok) {
    LogInfo(L"cannot read picture %ls", path.c_str());
    return nullptr;
  }
  return surface;
}

bool PictureSurface::LoadJpeg(const std::wstring& path, const LoadHint& hint) {
  auto bytes = std::make_shared<std::string>();
  uint8_t head[4] = {};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool jpeg = ReadFile(file, head, 3, &got, nullptr) && got == 3 && head[0] == 0xFF && head[1] == 0xD8 &&
                    head[2] == 0xFF;
  CloseHandle(file);
  if (!jpeg || !ReadWholeFile(path, bytes.get())) return false;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes->data());
  int w = 0, h = 0;
  if (!ReadJpegSize(data, bytes->size(), &w, &h) || w > 65535 || h > 65535) return false;

  // The first decode is reduced as far as the decoder can while the picture,
  // fitted into the view, still gets at least one decoded pixel per screen pixel.
  int denominator = 1;
  if (hint.fit && hint.view.cx > 0 && hint.view.cy > 0) {
    const double scale = std::min({1.0, static_cast<double>(hint.view.cx) / w, static_cast<double>(hint.view.cy) / h});
    for (int d : {8, 4, 2}) {
      if (JpegScaled(w, d) >= w * scale && JpegScaled(h, d) >= h * scale) {
        denominator = d;
        break;
      }
    }
  }
  Level level;
  auto into = [&level](int lw, int lh, size_t* stride) -> uint8_t* {
    level.width = lw;
    level.height = lh;
    *stride = static_cast<size_t>(lw) * 4;
    return level.pixels.Reserve(*stride * lh) ? level.pixels.data() : nullptr;
  };
  if (!pictra::DecodeJpeg(data, bytes->size(), denominator, into)) return false;
  width_ = w;
  height_ = h;
  source_bytes_ = 4;
  source_opaque_ = true;
  if (denominator == 1) {
    full_ = std::move(level.pixels);
    full_stride_ = static_cast<size_t>(w) * 4;
    return true;
  }
  // levels_[k] is the picture reduced by 2^(k+1).
  const size_t k = denominator == 2 ? 0 : denominator == 4 ? 1 : 2;
  levels_.resize(k + 1);
  levels_[k] = std::move(level);

  // The full size follows once the reduced picture has been drawn.
  pending_ = std::make_shared<FullDecode>();
  pending_->bytes = bytes;
  pending_->notify = hint.notify;
  pending_->message = hint.message;
  return true;
}

void PictureSurface::StartFullSize() {
  if (!pending_ || pending_->started) return;
  pending_->started = true;
  auto* ref = new std::shared_ptr<FullDecode>(pending_);
  const uintptr_t thread = _beginthreadex(nullptr, 0, &PictureSurface::DecodeFullSize, ref, 0, nullptr);
  if (thread) {
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return;
  }
  // No thread to spare: the full size is decoded now.
  pending_->notify = nullptr;
  DecodeFullSize(ref);
}

unsigned __stdcall PictureSurface::DecodeFullSize(void* param) {
  {
    std::unique_ptr<std::shared_ptr<FullDecode>> ref(static_cast<std::shared_ptr<FullDecode>*>(param));
    FullDecode& job = **ref;
    auto into = [&job](int w, int h, size_t* stride) -> uint8_t* {
      *stride = static_cast<size_t>(w) * 4;
      return job.pixels.Reserve(*stride * h) ? job.pixels.data() : nullptr;
    };
    job.ok = pictra::DecodeJpeg(reinterpret_cast<const uint8_t*>(job.bytes->data()), job.bytes->size(), 1, into,
                                &job.cancel);
    job.done = true;
    if (job.ok && job.notify && !job.cancel) PostMessageW(job.notify, job.message, 0, 0);
  }  // a surface already gone leaves the last reference here
  ReleaseThreadState();
  return 0;
}

void PictureSurface::AdoptFullSize() {
  if (!pending_ || !pending_->done) return;
  std::shared_ptr<FullDecode> job = std::move(pending_);
  if (!job->ok) {
    LogInfo(L"the full-size decode of a picture failed; it stays reduced");
    return;
  }
  full_ = std::move(job->pixels);
  full_stride_ = static_cast<size_t>(width_) * 4;
  // What was drawn from the reduced copy is drawn again.
  if (t_state && t_state->canvas.owner == this) t_state->canvas.owner = nullptr;
}

bool PictureSurface::CopyFull(const WICRect& rect, UINT stride, uint8_t* out) {
  if (source_) return SUCCEEDED(source_->CopyPixels(&rect, stride, stride * rect.Height, out));
  if (!full_.data()) return false;
  for (int y = 0; y < rect.Height; ++y) {
    memcpy(out + static_cast<size_t>(y) * stride,
           full_.data() + static_cast<size_t>(rect.Y + y) * full_stride_ + static_cast<size_t>(rect.X) * 4,
           static_cast<size_t>(rect.Width) * 4);
  }
  return true;
}

namespace {

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool PictureSurface::PeekSize(const std::wstring& path, SIZE* size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The frame header of a JPEG follows its metadata, which with an embedded
  // preview can take some tens of kilobytes.
  std::vector<uint8_t> head(256 * 1024);
  DWORD got = 0;
  const BOOL read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  CloseHandle(file);
  if (!read) return false;
  const uint8_t* p = head.data();
  const size_t n = got;
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 24 && std::equal(kPng, kPng + 8, p) && std::equal(p + 12, p + 16, "IHDR")) {
    *size = SIZE{static_cast<LONG>(BigEndian(p + 16, 4)), static_cast<LONG>(BigEndian(p + 20, 4))};
    return size->cx > 0 && size->cy > 0;
  }
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= n) {
    if (p[at] != 0xFF) return false;
    const uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
    const size_t length = BigEndian(p + at + 2, 2);
    if (length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > n || length < 7) return false;
      *size = SIZE{static_cast<LONG>(BigEndian(p + at + 7, 2)), static_cast<LONG>(BigEndian(p + at + 5, 2))};
      return size->cx > 0 && size->cy > 0;
    }
    at += 2 + length;
  }
  return false;
}

void PictureSurface::PrepareMemory(int width, int height, SIZE view) {
  // Small pictures are quick either way; a header claiming a giant picture
  // gets no memory before its decoding has shown that it is one.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (width <= 0 || height <= 0 || pixels < 1000000 || pixels > 64000000) return;
  Buffer::Warm(static_cast<size_t>(std::max(1, width / 2)) * std::max(1, height / 2) * 4);
  Canvas& canvas = State().canvas;
  const HBITMAP before = canvas.bitmap;
  if (canvas.Ensure(std::min<int>(width, view.cx), std::min<int>(height, view.cy)) && canvas.bitmap != before) {
    for (size_t i = 0, end = static_cast<size_t>(canvas.width) * canvas.height; i < end; i += 1024) {
      canvas.bits[i] = 0;
    }
  }
}

bool PictureSurface::Decode(IWICImagingFactory* factory, const std::wstring& path) {
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, &decoder))) {
    return false;
  }
  HRESULT hr = decoder->GetFrame(0, &frame);
  Release(decoder);  // the frame keeps what it needs
  if (FAILED(hr)) return false;

  UINT w = 0, h = 0;
  WICPixelFormatGUID format = {};
  if (FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > 65535 || h > 65535 ||
      FAILED(frame->GetPixelFormat(&format))) {
    Release(frame);
    return false;
  }
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);

  if (format == GUID_WICPixelFormat24bppBGR) {
    source_ = frame;
    source_bytes_ = 3;
  } else if (format == GUID_WICPixelFormat32bppBGR) {
    source_ = frame;
  } else if (format == GUID_WICPixelFormat32bppPBGRA) {
    source_ = frame;
    source_opaque_ = false;
    alpha_ = true;
  } else {
    IWICFormatConverter* converter = nullptr;
    hr = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(hr)) {
      hr = converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
    }
    Release(frame);
    if (FAILED(hr)) {
      Release(converter);
      return false;
    }
    source_ = converter;
    converted_ = true;
    alpha_ = !IsOpaqueFormat(format);
    source_opaque_ = !alpha_;
  }
  // Some codecs decode lazily: read one row now so that a broken file fails
  // here rather than while painting.
  std::vector<uint8_t> row(static_cast<size_t>(width_) * source_bytes_);
  WICRect first = {0, 0, width_, 1};
  return SUCCEEDED(source_->CopyPixels(&first, static_cast<UINT>(row.size()), static_cast<UINT>(row.size()),
                                       row.data()));
}

bool PictureSurface::BuildFirstLevel() {
  Level level;
  level.width = std::max(1, width_ / 2);
  level.height = std::max(1, height_ / 2);
  if (!level.pixels.Reserve(static_cast<size_t>(level.width) * level.height * 4)) return false;
  scratch_region_ = RECT{0, 0, 0, 0};
  // A big picture is halved by two threads, each reading its own rows; the
  // codec's own frame serialises the reads, the averaging runs side by side.
  // A format converter is read from one thread only.
  Helper& helper = State().helper;
  const bool split = helper.available() && !converted_ && level.height >= 64 &&
                     static_cast<int64_t>(width_) * height_ >= 1000000;
  bool ok = true;
  if (split) {
    const int middle = level.height / 2;
    bool helper_ok = true;
    helper.Start([&] { helper_ok = HalveRowsInto(level, middle, level.height, helper_scratch_); });
    ok = HalveRowsInto(level, 0, middle, scratch_);
    helper.Wait();
    ok = ok && helper_ok;
  } else {
    ok = HalveRowsInto(level, 0, level.height, scratch_);
  }
  if (!ok) return false;
  levels_[0] = std::move(level);
  return true;
}

bool PictureSurface::HalveRowsInto(Level& level, int first, int last, Buffer& scratch) {
  // Level row y averages picture rows 2y and 2y + 1; a one-row picture uses
  // its row twice, and an odd last row is dropped.
  const size_t stride = static_cast<size_t>(width_) * source_bytes_;
  constexpr int kRowsPerRead = 32;  // even, so that row pairs never straddle reads
  if (!scratch.Reserve(stride * kRowsPerRead)) return false;
  const Layout layout = source_bytes_ == 3 ? Layout::kBgr : source_opaque_ ? Layout::kBgrx : Layout::kPbgra;
  for (int y = first; y < last;) {
    const int y0 = 2 * y;
    const int rows = std::min(kRowsPerRead, height_ - y0);
    WICRect rect = {0, y0, width_, rows};
    if (!CopyFull(rect, static_cast<UINT>(stride), scratch.data())) return false;
    for (int r = 0; r < rows && y < last; r += 2, ++y) {
      const uint8_t* a = scratch.data() + static_cast<size_t>(r) * stride;
      const uint8_t* b = scratch.data() + static_cast<size_t>(std::min(r + 1, rows - 1)) * stride;
      uint32_t* out = const_cast<uint32_t*>(level.row(y));
      switch (layout) {
        case Layout::kBgr: HalveRows<Layout::kBgr>(a, b, width_, level.width, out); break;
        case Layout::kBgrx: HalveRows<Layout::kBgrx>(a, b, width_, level.width, out); break;
        case Layout::kPbgra: HalveRows<Layout::kPbgra>(a, b, width_, level.width, out); break;
      }
    }
  }
  return true;
}

bool PictureSurface::MakeLevel(size_t k) {
  if (k < levels_.size() && levels_[k].width > 0) return true;
  if (k >= levels_.size()) levels_.resize(k + 1);
  if (k == 0) return has_full_size() && BuildFirstLevel();
  const Level& big = levels_[k - 1];
  if (big.width < 2 || big.height < 2) return false;
  Level small;
  small.width = big.width / 2;
  small.height = big.height / 2;
  if (!small.pixels.Reserve(static_cast<size_t>(small.width) * small.height * 4)) return false;
  for (int y = 0; y < small.height; ++y) {
    HalveRows<Layout::kPbgra>(reinterpret_cast<const uint8_t*>(big.row(2 * y)),
                              reinterpret_cast<const uint8_t*>(big.row(2 * y + 1)), big.width, small.width,
                              const_cast<uint32_t*>(small.row(y)));
  }
  levels_[k] = std::move(small);
  return true;
}

const PictureSurface::Level* PictureSurface::LevelFor(double scale) {
  AdoptFullSize();
  // The smallest copy that is still at least as large as the drawing, so that
  // resampling never shrinks by more than half: `want` halvings (-1: full size).
  int want = -1;
  for (double level_scale = 0.5; scale < level_scale; level_scale /= 2) ++want;
  // Only a reduced decode so far: it serves every zoom that wants more
  // detail until the full size is there.
  int first = 0;
  if (!has_full_size()) {
    while (first < static_cast<int>(levels_.size()) && levels_[first].width == 0) ++first;
    if (first == static_cast<int>(levels_.size())) return nullptr;
  }
  int chosen = want < first ? (has_full_size() ? -1 : first) : -1;
  for (int k = first; k <= want; ++k) {
    if (!MakeLevel(static_cast<size_t>(k))) break;
    chosen = k;
  }
  return chosen < 0 ? nullptr : &levels_[chosen];
}

bool PictureSurface::Resample(const RECT& dest, const RECT& part, bool quick) {
  const int dest_w = dest.right - dest.left, dest_h = dest.bottom - dest.top;
  const int part_w = part.right - part.left, part_h = part.bottom - part.top;
  ThreadState& state = State();
  Canvas& canvas = state.canvas;
  if (!canvas.Ensure(part_w, part_h)) return false;

  const double scale = std::min(static_cast<double>(dest_w) / width_, static_cast<double>(dest_h) / height_);
  // Enlarged more than twice, pixels are shown as squares; otherwise smoothly.
  const bool smooth = scale <= 2.0 && !quick;
  const Level* level = LevelFor(scale);
  SourceView view;
  if (level) {
    view = {level->pixels.data(), static_cast<size_t>(level->width) * 4, Layout::kPbgra, 0, 0,
            level->width, level->height, level->width, level->height};
  } else {
    // Full size: copy out only the rows and columns the part needs.
    auto first = [](int p, int d0, int dsize, int lsize) {
      return std::clamp(static_cast<int>(std::floor((p - d0) * static_cast<double>(lsize) / dsize)) - 1, 0,
                        lsize - 1);
    };
    auto last = [](int p, int d0, int dsize, int lsize) {
      return std::clamp(static_cast<int>(std::ceil((p - d0) * static_cast<double>(lsize) / dsize)) + 1, 1, lsize);
    };
    const int x0 = first(part.left, dest.left, dest_w, width_), x1 = last(part.right, dest.left, dest_w, width_);
    const int y0 = first(part.top, dest.top, dest_h, height_), y1 = last(part.bottom, dest.top, dest_h, height_);
    const int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
    const RECT needed = {x0, y0, x0 + w, y0 + h};
    RECT inside;
    if (!IntersectRect(&inside, &needed, &scratch_region_) || !EqualRect(&inside, &needed)) {
      const size_t stride = (static_cast<size_t>(w) * source_bytes_ + 3) & ~size_t{3};
      scratch_region_ = RECT{0, 0, 0, 0};
      if (!scratch_.Reserve(stride * h)) return false;
      WICRect rect = {x0, y0, w, h};
      if (!CopyFull(rect, static_cast<UINT>(stride), scratch_.data())) return false;
      scratch_region_ = needed;
      scratch_stride_ = stride;
    }
    const Layout layout = source_bytes_ == 3 ? Layout::kBgr : source_opaque_ ? Layout::kBgrx : Layout::kPbgra;
    const uint8_t* first_pixel = scratch_.data() + static_cast<size_t>(y0 - scratch_region_.top) * scratch_stride_ +
                                 static_cast<size_t>(x0 - scratch_region_.left) * source_bytes_;
    view = {first_pixel, scratch_stride_, layout, x0, y0, w, h, width_, height_};
  }
  Axis xs = MakeAxis(part.left, part_w, dest.left, dest_w, view.level_width, view.left, view.width, smooth);
  Axis ys = MakeAxis(part.top, part_h, dest.top, dest_h, view.level_height, view.top, view.height, smooth);
  uint32_t* out = canvas.bits;
  const int stride = canvas.width;
  if (state.helper.available() && static_cast<int64_t>(part_w) * part_h >= 200000) {
    const int middle = part_h / 2;
    state.helper.Start([&] { SampleRows(view, xs, ys, middle, part_h, out, stride); });
    SampleRows(view, xs, ys, 0, middle, out, stride);
    state.helper.Wait();
  } else {
    SampleRows(view, xs, ys, 0, part_h, out, stride);
  }
  return true;
}

void PictureSurface::Draw(HDC dc, const RECT& dest, const RECT& visible, bool quick) {
  RECT part;
  if (dest.right <= dest.left || dest.bottom <= dest.top || !IntersectRect(&part, &dest, &visible)) return;
  Canvas& canvas = State().canvas;
  if (canvas.owner != this || !EqualRect(&dest, &canvas.dest) || !EqualRect(&part, &canvas.part) ||
      canvas.quick != quick) {
    canvas.owner = nullptr;
    if (!Resample(dest, part, quick)) return;
    canvas.owner = this;
    canvas.dest = dest;
    canvas.part = part;
    canvas.quick = quick;
  }
  const int w = part.right - part.left, h = part.bottom - part.top;
  StartFullSize();  // a picture drawn reduced gets its full size now
  if (alpha_) {
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, part.left, part.top, w, h, canvas.dc, 0, 0, w, h, blend);
  } else {
    BitBlt(dc, part.left, part.top, w, h, canvas.dc, 0, 0, SRCCOPY);
  }
}

}  // namespace pictra
