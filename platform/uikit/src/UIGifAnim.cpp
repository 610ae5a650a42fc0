// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UIControls.h"
#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CGifImage

namespace {

// One decoded GIF. Frames are decoded on first use and kept when the whole
// animation is small (skin animations); a large one keeps only the frame on
// screen. Skin GIFs are shared by every control that shows them.
struct GifSource {
  // Serialises frame decoding, because one source may be drawn by several controls.
  std::mutex lock;
  IStream* stream = nullptr;  // GDI+ reads frames from it lazily
  Gdiplus::Image* image = nullptr;
  // Replaced by the first dimension the image reports, when it reports any.
  GUID dimension = Gdiplus::FrameDimensionTime;
  UINT frames = 0;
  std::vector<UINT> delays;  // milliseconds
  SIZE size = {0, 0};
  bool keepAll = false;
  std::vector<HBITMAP> decoded;  // premultiplied 32-bit DIBs, by frame
  UINT single = UINT(-1);        // the one frame held when not keeping all

  // Frees the bitmaps first, then the image, and releases the stream it reads from last.
  ~GifSource() {
    for (HBITMAP b : decoded) {
      if (b) ::DeleteObject(b);
    }
    delete image;
    if (stream) stream->Release();
  }

  // Defaults to one frame with 100 ms delays. On failure the caller drops the source, and the
  // destructor frees whatever was created.
  bool Open(const void* data, size_t size_) {
    if (!kit::EnsureGdiplus()) return false;
    stream = ::SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size_));
    if (!stream) return false;
    image = Gdiplus::Image::FromStream(stream);
    if (!image || image->GetLastStatus() != Gdiplus::Ok) return false;
    size = SIZE{static_cast<LONG>(image->GetWidth()), static_cast<LONG>(image->GetHeight())};
    UINT dims = image->GetFrameDimensionsCount();
    if (dims > 0) {
      std::vector<GUID> ids(dims);
      image->GetFrameDimensionsList(ids.data(), dims);
      dimension = ids[0];
      frames = image->GetFrameCount(&dimension);
    }
    if (frames == 0) frames = 1;
    delays.assign(frames, 100);
    // The delay property is optional; without it every frame keeps 100 ms.
    UINT propSize = image->GetPropertyItemSize(PropertyTagFrameDelay);
    if (propSize > 0) {
      std::vector<BYTE> buf(propSize);
      auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
      if (image->GetPropertyItem(PropertyTagFrameDelay, propSize, item) == Gdiplus::Ok) {
        const LONG* values = static_cast<const LONG*>(item->value);
        // The file may list fewer delays than frames, and the rest keep 100 ms.
        UINT count = item->length / sizeof(LONG);
        for (UINT i = 0; i < frames && i < count; ++i) {
          // The file counts in hundredths; 0 means "as fast as possible",
          // which viewers show at 10 frames a second.
          LONG v = values[i] * 10;
          // Values run 1 → 10 → raised to 20 ms, 7 → 70 ms, 0 → 100 ms.
          delays[i] = v <= 0 ? 100 : static_cast<UINT>(std::max<LONG>(v, 20));
        }
      }
    }
    // Every frame is kept when all of them, as 32-bit pixels, fit in 16 MiB. At 400×300 one frame
    // is 480,000 bytes, so 34 frames (16,320,000 bytes) fit but 35 frames (16,800,000 bytes)
    // exceed 16,777,216.
    keepAll = static_cast<unsigned long long>(size.cx) * size.cy * 4 * frames <= (16ull << 20);
    decoded.assign(keepAll ? frames : 1, NULL);
    // A zero-sized image fails the load.
    return size.cx > 0 && size.cy > 0;
  }

  // The bitmap of a frame; call with the lock held.
  HBITMAP Frame(UINT frame) {
    if (frame >= frames) return NULL;
    HBITMAP& slot = keepAll ? decoded[frame] : decoded[0];
    // When all frames are kept, a filled slot is final. Otherwise the single slot is reused only
    // if it already holds the requested frame; if not, the frame is redrawn into the same DIB.
    if (slot != NULL && (keepAll || single == frame)) return slot;
    if (slot == NULL) {
      BITMAPINFO bmi = {};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = size.cx;
      // A negative height makes the DIB top-down, so row 0 is the top of the picture.
      bmi.bmiHeader.biHeight = -size.cy;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      slot = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
      if (!slot) return NULL;
    }
    DIBSECTION ds = {};
    ::GetObjectW(slot, sizeof(ds), &ds);
    if (frames > 1) image->SelectActiveFrame(&dimension, frame);
    // Clears whatever frame the reused slot held before.
    memset(ds.dsBm.bmBits, 0, static_cast<size_t>(size.cx) * size.cy * 4);
    // Wraps the DIB's own memory (stride width×4, premultiplied ARGB), so GDI+ draws straight into
    // it in the form AlphaBlend with AC_SRC_ALPHA expects.
    Gdiplus::Bitmap target(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB,
                           static_cast<BYTE*>(ds.dsBm.bmBits));
    Gdiplus::Graphics g(&target);
    // SourceCopy writes each pixel and its alpha as they are, instead of blending them over the
    // cleared pixels.
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.DrawImage(image, 0, 0, size.cx, size.cy);
    // Set in both modes, but it is only read when frames are not all kept.
    single = frame;
    return slot;
  }
};

// Skin GIFs are keyed by normalised name, and nothing in this file removes an entry.
struct GifCache {
  std::mutex lock;
  std::map<std::wstring, std::shared_ptr<GifSource>> byName;
};

GifCache& Gifs() {
  // The cache is allocated once and never deleted, so it stays usable while the process shuts
  // down.
  static GifCache* cache = new GifCache();
  return *cache;
}

std::shared_ptr<GifSource> OpenSource(const void* data, size_t size) {
  // Rejects null or empty data, and sizes that would not convert losslessly to the UINT that
  // SHCreateMemStream takes.
  if (data == nullptr || size == 0 || size > 0x7FFFFFFF) return nullptr;
  auto source = std::make_shared<GifSource>();
  return source->Open(data, size) ? source : nullptr;
}

}  // namespace

struct CGifImage::Impl {
  std::shared_ptr<GifSource> source;
};

CGifImage::CGifImage() : m_pImpl(new Impl()) {}
CGifImage::~CGifImage() { delete m_pImpl; }

// Drops only this control's reference. The source is freed when its last holder, the cache
// included, lets go.
void CGifImage::Clear() { m_pImpl->source.reset(); }
bool CGifImage::IsLoaded() const { return m_pImpl->source != nullptr; }
UINT CGifImage::GetFrameCount() const { return m_pImpl->source ? m_pImpl->source->frames : 0; }
SIZE CGifImage::GetSize() const { return m_pImpl->source ? m_pImpl->source->size : SIZE{0, 0}; }

UINT CGifImage::GetFrameDelay(UINT nFrame) const {
  const GifSource* s = m_pImpl->source.get();
  // No picture, or a frame out of range, gives 100 ms.
  if (s == nullptr || nFrame >= s->delays.size()) return 100;
  return s->delays[nFrame];
}

bool CGifImage::LoadFromMemory(const void* pData, size_t nSize) {
  m_pImpl->source = OpenSource(pData, nSize);
  return m_pImpl->source != nullptr;
}

bool CGifImage::LoadFromFile(LPCTSTR pstrPath) {
  // Sharing writes lets a file that another program holds open for writing still be read.
  HANDLE h = ::CreateFileW(pstrPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  std::string bytes;
  // Only files from 1 byte up to just under 256 MiB are read.
  bool ok = ::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (256LL << 20);
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read fails the load.
    ok = ::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, NULL) && read == bytes.size();
  }
  ::CloseHandle(h);
  return ok && LoadFromMemory(bytes.data(), bytes.size());
}

// Tries the cache, then the skin, then the disk. Clear runs first, so any failure leaves nothing
// loaded.
bool CGifImage::Load(LPCTSTR pstrName) {
  Clear();
  if (pstrName == nullptr || *pstrName == 0) return false;
  std::wstring key = kit::NormaliseEntryName(pstrName);
  {
    GifCache& cache = Gifs();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.byName.find(key);
    if (it != cache.byName.end()) {
      m_pImpl->source = it->second;
      return true;
    }
  }
  std::string bytes;
  if (CPaintManagerUI::ReadResourceFile(pstrName, bytes)) {
    m_pImpl->source = OpenSource(bytes.data(), bytes.size());
    if (m_pImpl->source) {
      GifCache& cache = Gifs();
      std::lock_guard<std::mutex> guard(cache.lock);
      cache.byName[key] = m_pImpl->source;
    }
    return m_pImpl->source != nullptr;
  }
  // Not in the skin: a file on disk, read again each time (it may change).
  if (LoadFromFile(pstrName)) return true;
  kit::Log(L"GIF %ls not found", pstrName);
  return false;
}

// The frame is scaled into rcDest. The source lock is held through AlphaBlend, because another
// control could otherwise redraw the single shared slot.
bool CGifImage::Draw(HDC hDC, const RECT& rcDest, UINT nFrame) {
  GifSource* s = m_pImpl->source.get();
  if (s == nullptr) return false;
  int w = rcDest.right - rcDest.left, h = rcDest.bottom - rcDest.top;
  if (w <= 0 || h <= 0) return false;
  std::lock_guard<std::mutex> guard(s->lock);
  HBITMAP frame = s->Frame(nFrame);
  if (frame == NULL) return false;
  // One memory DC per thread, created once and reused on every draw.
  static thread_local HDC memDC = NULL;
  if (!memDC) memDC = ::CreateCompatibleDC(NULL);
  HGDIOBJ old = ::SelectObject(memDC, frame);
  // Per-pixel alpha with a constant opacity of 255.
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(hDC, rcDest.left, rcDest.top, w, h, memDC, 0, 0, s->size.cx, s->size.cy, bf);
  ::SelectObject(memDC, old);
  return true;
}

/////////////////////////////////////////////////////////////////////////////
// CGifAnimUI

namespace {
// The id of the one timer each control uses to step frames.
const UINT kFrameTimer = 1;
}

CGifAnimUI::CGifAnimUI()
    : m_nFramePosition(0),
      m_bIsAutoPlay(true),
      m_bIsAutoSize(false),
      m_bIsPlaying(false),
      m_bLoaded(false),
      m_bPlayPending(false) {}

// Kills the timer so the manager delivers no ticks to a destroyed control.
CGifAnimUI::~CGifAnimUI() {
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

LPCTSTR CGifAnimUI::GetClass() const { return L"GifAnimUI"; }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_GIFANIM) == 0) return static_cast<CGifAnimUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::DoInit() {
  // The picture is decoded when the control is first painted, not while its
  // window is being made: the window shows sooner, and a control that is
  // never shown decodes nothing. A control sized by its picture needs it now.
  if (m_bIsAutoSize) InitGifImage();
  // Autoplay starts only while the control is visible. If the picture is not decoded yet, PlayGif
  // just marks it pending.
  if (m_bIsAutoPlay && IsVisible()) PlayGif();
}

UINT CGifAnimUI::GetFrameCount() const { return m_gif.GetFrameCount(); }

void CGifAnimUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  // Decoding happens lazily on the first paint while attached to a manager, and a pending play
  // starts once decoding is done.
  if (!m_bLoaded && m_pManager != nullptr) {
    InitGifImage();
    if (m_bPlayPending) PlayGif();
  }
  PaintBkColor(hDC);
  // The current frame is scaled to fill m_rcItem.
  if (m_bLoaded) m_gif.Draw(hDC, m_rcItem, m_nFramePosition);
  PaintBorder(hDC);
}

void CGifAnimUI::DoEvent(TEventUI& event) {
  // Only the frame timer is handled here; every other event goes to the base class.
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    OnTimer(event.wParam);
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Hiding the control stops playback and rewinds to frame 0. Showing it again resumes playback
  // only with autoplay on.
  if (!IsVisible()) StopGif();
  else if (m_bIsAutoPlay) PlayGif();
}

void CGifAnimUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  if (!IsVisible()) StopGif();
  else if (m_bIsAutoPlay) PlayGif();
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const std::wstring name = pstrName;
  // Attribute names are compared case-sensitively.
  if (name == L"bkimage") SetBkImage(pstrValue);
  else if (name == L"autoplay") SetAutoPlay(ParseBool(pstrValue));
  else if (name == L"autosize") SetAutoSize(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

// The same name is ignored. A new one stops playback and drops the old picture, and decodes at
// once only while attached to a manager; otherwise DoInit or DoPaint decodes it later.
void CGifAnimUI::SetBkImage(LPCTSTR pStrImage) {
  if (m_sBkImage == pStrImage) return;
  StopGif();
  DeleteGif();
  m_sBkImage = pStrImage;
  if (m_pManager != nullptr) {
    InitGifImage();
    if (m_bIsAutoPlay && IsVisible()) PlayGif();
  }
  Invalidate();
}

LPCTSTR CGifAnimUI::GetBkImage() { return m_sBkImage; }

void CGifAnimUI::SetAutoPlay(bool bIsAuto) { m_bIsAutoPlay = bIsAuto; }
bool CGifAnimUI::IsAutoPlay() const { return m_bIsAutoPlay; }
void CGifAnimUI::SetAutoSize(bool bIsAuto) { m_bIsAutoSize = bIsAuto; }
bool CGifAnimUI::IsAutoSize() const { return m_bIsAutoSize; }

// Before decoding, this only sets the pending flag. A single-frame picture never gets a timer.
void CGifAnimUI::PlayGif() {
  if (m_bIsPlaying || m_pManager == nullptr) return;
  // Not decoded yet: it plays from its first paint.
  m_bPlayPending = !m_bLoaded;
  if (!m_bLoaded || m_gif.GetFrameCount() <= 1) return;
  // The first tick waits for the current frame's own delay.
  m_pManager->SetTimer(this, kFrameTimer, m_gif.GetFrameDelay(m_nFramePosition));
  m_bIsPlaying = true;
}

// Unlike StopGif, pausing keeps the current frame.
void CGifAnimUI::PauseGif() {
  m_bPlayPending = false;
  if (!m_bIsPlaying || m_pManager == nullptr) return;
  m_pManager->KillTimer(this, kFrameTimer);
  m_bIsPlaying = false;
  Invalidate();
}

void CGifAnimUI::StopGif() {
  m_bPlayPending = false;
  if (m_pManager != nullptr) m_pManager->KillTimer(this, kFrameTimer);
  m_bIsPlaying = false;
  m_nFramePosition = 0;
  Invalidate();
}

void CGifAnimUI::InitGifImage() {
  if (m_bLoaded || m_sBkImage.IsEmpty()) return;
  // A failed load leaves m_bLoaded false, so every later paint tries Load again.
  m_bLoaded = m_gif.Load(m_sBkImage);
  m_nFramePosition = 0;
  if (m_bLoaded && m_bIsAutoSize) {
    SIZE sz = m_gif.GetSize();
    SetFixedWidth(sz.cx);
    SetFixedHeight(sz.cy);
  }
}

void CGifAnimUI::DeleteGif() {
  m_gif.Clear();
  m_bLoaded = false;
  m_nFramePosition = 0;
}

void CGifAnimUI::OnTimer(UINT_PTR /*idEvent*/) {
  if (!m_bLoaded || m_pManager == nullptr) return;
  UINT frames = m_gif.GetFrameCount();
  if (frames <= 1) return;
  // The position wraps to 0, so with 3 frames, position 2 moves to 0.
  m_nFramePosition = (m_nFramePosition + 1) % frames;
  // The timer is reset on each tick, so every frame gets its own delay.
  m_pManager->SetTimer(this, kFrameTimer, m_gif.GetFrameDelay(m_nFramePosition));
  Invalidate();
}

}  // namespace DuiLib
