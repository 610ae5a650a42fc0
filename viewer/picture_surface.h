// One decoded picture ready to be drawn at any zoom. JPEG files are decoded
// with libjpeg-turbo: first reduced to what the view shows (the decoder's own
// scaling), then at full size on a thread of their own for the zoom levels
// that need it. Other pictures go through the Windows imaging codecs. Halved
// copies are made on demand, and drawing resamples only the visible part from
// the copy closest to the zoom, so a zoom step costs the same for a
// 24-megapixel photo as for a small picture. Used on the viewer thread only
// (the full-size decode hands its result over there); owned by the picture
// control.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pictra {

// What the first drawing of a picture will need.
struct PictureLoadHint {
  SIZE view = {0, 0};  // the largest view the picture will be shown in
  bool fit = false;    // shown shrunk to fit the view (else at 100 %)
  // Told with a posted `message` when the full-size pixels of a picture
  // first shown reduced are ready (drawing then shows more detail).
  HWND notify = nullptr;
  UINT message = 0;
};

class PictureSurface {
 public:
  ~PictureSurface();
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;

  using LoadHint = PictureLoadHint;
  // Decodes the first frame of a picture file; null when it cannot be read.
  // Without a hint the picture is decoded at full size.
  static std::unique_ptr<PictureSurface> Load(const std::wstring& path, const LoadHint& hint = LoadHint());
  // The same through the Windows imaging codecs alone (for comparisons).
  static std::unique_ptr<PictureSurface> LoadWithSystemCodec(const std::wstring& path);

  // The size a JPEG or PNG file declares in its header, read without
  // decoding; false for other files or a header that cannot be read.
  static bool PeekSize(const std::wstring& path, SIZE* size);
  // Makes the memory ready that the first drawing of a width × height
  // picture into a view of at most `view` needs, so that a big picture does
  // not pay for fresh memory after its decoding. Viewer thread only, where
  // it can run while another thread decodes.
  static void PrepareMemory(int width, int height, SIZE view);
  // Frees what this thread keeps for pictures (its drawing canvas, its
  // helper thread). Threads that used pictures call it before they end;
  // the thread may use pictures again afterwards.
  static void ReleaseThreadState();

  int width() const { return width_; }
  int height() const { return height_; }
  // False while only a reduced decode is there.
  bool has_full_size() const { return source_ || full_.data(); }

  // Draws the whole picture stretched over `dest` (which may reach far
  // outside the window), touching only the pixels inside `visible`. A quick
  // draw takes the nearest pixel instead of blending four, for the frames of
  // a zoom or drag in progress; a smooth draw follows when it settles.
  void Draw(HDC dc, const RECT& dest, const RECT& visible, bool quick = false);

 private:
  // Pixel memory that outlives one picture: big pictures follow one another,
  // and fresh memory is expensive to touch the first time.
  class Buffer {
   public:
    Buffer() = default;
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    // Room for at least `bytes`; the contents are undefined.
    bool Reserve(size_t bytes);
    // Puts a block of at least `bytes`, already touched, among the spares.
    static void Warm(size_t bytes);
    uint8_t* data() const { return data_; }

   private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
  };

  // A reduced copy: 32-bit premultiplied BGRA rows, top-down.
  struct Level {
    int width = 0, height = 0;
    Buffer pixels;
    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(pixels.data()) + static_cast<size_t>(y) * width; }
  };

  struct FullDecode;  // a full-size decode under way on its own thread

  PictureSurface() = default;
  bool Decode(IWICImagingFactory* factory, const std::wstring& path);
  bool LoadJpeg(const std::wstring& path, const LoadHint& hint);
  static unsigned __stdcall DecodeFullSize(void* job);
  void StartFullSize();
  void AdoptFullSize();
  // Full-size rows and columns of `rect` into `out` (rows of `stride` bytes).
  bool CopyFull(const WICRect& rect, UINT stride, uint8_t* out);
  const Level* LevelFor(double scale);
  bool MakeLevel(size_t k);
  bool BuildFirstLevel();
  bool HalveRowsInto(Level& level, int first, int last, Buffer& scratch);
  bool Resample(const RECT& dest, const RECT& part, bool quick);

  int width_ = 0, height_ = 0;
  bool alpha_ = false;
  // The full-size picture stays with the codec, or in full_ (JPEG); rows are
  // copied out as needed.
  IWICBitmapSource* source_ = nullptr;
  Buffer full_;  // BGRX rows of full_stride_ bytes
  size_t full_stride_ = 0;
  std::shared_ptr<FullDecode> pending_;
  int source_bytes_ = 4;  // 3 for BGR, 4 for premultiplied BGRA or BGRX
  bool source_opaque_ = true;  // a 4-byte source whose fourth byte is padding
  bool converted_ = false;     // source_ is a format converter, not the codec's frame
  std::vector<Level> levels_;  // halves, quarters, ...; a level not made yet has width 0
  Buffer scratch_;
  Buffer helper_scratch_;  // the second thread's rows while the first reduced copy is built
  // The full-size pixels last copied into scratch_, reused while the part
  // to draw lies inside them (zooming in, small pans).
  RECT scratch_region_ = {0, 0, 0, 0};
  size_t scratch_stride_ = 0;
};

}  // namespace pictra
