// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UIControls.h"
#include "UIInternal.h"
#include "UIRender.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CGifImage

struct CGifImage::Impl {
  IStream* stream = nullptr;           // GDI+ reads frames from it lazily
  Gdiplus::Image* image = nullptr;
  GUID dimension = Gdiplus::FrameDimensionTime;
  UINT frames = 0;
  std::vector<UINT> delays;            // milliseconds
  SIZE size = {0, 0};
  // The current frame, premultiplied, decoded when it changes.
  HDC frameDC = NULL;
  HBITMAP frameBitmap = NULL;
  HGDIOBJ oldBitmap = NULL;
  LPBYTE frameBits = nullptr;
  UINT decodedFrame = UINT(-1);

  ~Impl() { Clear(); }

  void Clear() {
    delete image;
    image = nullptr;
    if (stream) stream->Release();
    stream = nullptr;
    if (frameDC) {
      ::SelectObject(frameDC, oldBitmap);
      ::DeleteDC(frameDC);
    }
    if (frameBitmap) ::DeleteObject(frameBitmap);
    frameDC = NULL;
    frameBitmap = NULL;
    frameBits = nullptr;
    frames = 0;
    delays.clear();
    size = SIZE{0, 0};
    decodedFrame = UINT(-1);
  }

  bool Decode(UINT frame) {
    if (frame == decodedFrame) return true;
    if (!image || frame >= frames) return false;
    if (!frameDC) {
      BITMAPINFO bmi = {};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = size.cx;
      bmi.bmiHeader.biHeight = -size.cy;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      frameBitmap = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
      if (!frameBitmap) return false;
      frameBits = static_cast<LPBYTE>(bits);
      frameDC = ::CreateCompatibleDC(NULL);
      oldBitmap = ::SelectObject(frameDC, frameBitmap);
    }
    if (frames > 1) image->SelectActiveFrame(&dimension, frame);
    // Draw the frame into the DIB through a GDI+ bitmap sharing its bits.
    memset(frameBits, 0, static_cast<size_t>(size.cx) * size.cy * 4);
    Gdiplus::Bitmap target(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB, frameBits);
    Gdiplus::Graphics g(&target);
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.DrawImage(image, 0, 0, size.cx, size.cy);
    decodedFrame = frame;
    return true;
  }
};

CGifImage::CGifImage() : m_pImpl(new Impl()) {}
CGifImage::~CGifImage() { delete m_pImpl; }

void CGifImage::Clear() { m_pImpl->Clear(); }
bool CGifImage::IsLoaded() const { return m_pImpl->image != nullptr; }
UINT CGifImage::GetFrameCount() const { return m_pImpl->frames; }
SIZE CGifImage::GetSize() const { return m_pImpl->size; }

UINT CGifImage::GetFrameDelay(UINT nFrame) const {
  if (nFrame >= m_pImpl->delays.size()) return 100;
  return m_pImpl->delays[nFrame];
}

bool CGifImage::LoadFromMemory(const void* pData, size_t nSize) {
  Clear();
  if (pData == nullptr || nSize == 0 || nSize > 0x7FFFFFFF || !kit::EnsureGdiplus()) return false;
  Impl& d = *m_pImpl;
  d.stream = ::SHCreateMemStream(static_cast<const BYTE*>(pData), static_cast<UINT>(nSize));
  if (!d.stream) return false;
  d.image = Gdiplus::Image::FromStream(d.stream);
  if (!d.image || d.image->GetLastStatus() != Gdiplus::Ok) {
    Clear();
    return false;
  }
  d.size = SIZE{static_cast<LONG>(d.image->GetWidth()), static_cast<LONG>(d.image->GetHeight())};
  UINT dims = d.image->GetFrameDimensionsCount();
  if (dims > 0) {
    std::vector<GUID> ids(dims);
    d.image->GetFrameDimensionsList(ids.data(), dims);
    d.dimension = ids[0];
    d.frames = d.image->GetFrameCount(&d.dimension);
  }
  if (d.frames == 0) d.frames = 1;
  d.delays.assign(d.frames, 100);
  UINT propSize = d.image->GetPropertyItemSize(PropertyTagFrameDelay);
  if (propSize > 0) {
    std::vector<BYTE> buf(propSize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (d.image->GetPropertyItem(PropertyTagFrameDelay, propSize, item) == Gdiplus::Ok) {
      const LONG* values = static_cast<const LONG*>(item->value);
      UINT count = item->length / sizeof(LONG);
      for (UINT i = 0; i < d.frames && i < count; ++i) {
        // The file counts in hundredths; 0 means "as fast as possible",
        // which viewers show at 10 frames a second.
        LONG v = values[i] * 10;
        d.delays[i] = v <= 0 ? 100 : static_cast<UINT>(std::max<LONG>(v, 20));
      }
    }
  }
  return d.size.cx > 0 && d.size.cy > 0;
}

bool CGifImage::LoadFromFile(LPCTSTR pstrPath) {
  HANDLE h = ::CreateFileW(pstrPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  std::string bytes;
  bool ok = ::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (256LL << 20);
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, NULL) && read == bytes.size();
  }
  ::CloseHandle(h);
  return ok && LoadFromMemory(bytes.data(), bytes.size());
}

bool CGifImage::Load(LPCTSTR pstrName) {
  std::string bytes;
  if (CPaintManagerUI::ReadResourceFile(pstrName, bytes)) return LoadFromMemory(bytes.data(), bytes.size());
  if (LoadFromFile(pstrName)) return true;
  kit::Log(L"GIF %ls not found", pstrName ? pstrName : L"");
  return false;
}

bool CGifImage::Draw(HDC hDC, const RECT& rcDest, UINT nFrame) {
  if (!IsLoaded() || !m_pImpl->Decode(nFrame)) return false;
  const Impl& d = *m_pImpl;
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  int w = rcDest.right - rcDest.left, h = rcDest.bottom - rcDest.top;
  if (w <= 0 || h <= 0) return false;
  ::AlphaBlend(hDC, rcDest.left, rcDest.top, w, h, d.frameDC, 0, 0, d.size.cx, d.size.cy, bf);
  return true;
}

/////////////////////////////////////////////////////////////////////////////
// CGifAnimUI

namespace {
const UINT kFrameTimer = 1;
}

CGifAnimUI::CGifAnimUI()
    : m_nFramePosition(0), m_bIsAutoPlay(true), m_bIsAutoSize(false), m_bIsPlaying(false), m_bLoaded(false) {}

CGifAnimUI::~CGifAnimUI() {
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

LPCTSTR CGifAnimUI::GetClass() const { return L"GifAnimUI"; }

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName) {
  if (_wcsicmp(pstrName, DUI_CTR_GIFANIM) == 0) return static_cast<CGifAnimUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::DoInit() {
  InitGifImage();
  if (m_bIsAutoPlay && IsVisible()) PlayGif();
}

UINT CGifAnimUI::GetFrameCount() const { return m_gif.GetFrameCount(); }

void CGifAnimUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
  if (!m_bLoaded && m_pManager != nullptr) InitGifImage();
  PaintBkColor(hDC);
  if (m_bLoaded) m_gif.Draw(hDC, m_rcItem, m_nFramePosition);
  PaintBorder(hDC);
}

void CGifAnimUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    OnTimer(event.wParam);
    return;
  }
  CControlUI::DoEvent(event);
}

void CGifAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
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
  if (name == L"bkimage") SetBkImage(pstrValue);
  else if (name == L"autoplay") SetAutoPlay(ParseBool(pstrValue));
  else if (name == L"autosize") SetAutoSize(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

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

void CGifAnimUI::PlayGif() {
  if (m_bIsPlaying || m_pManager == nullptr) return;
  if (!m_bLoaded) InitGifImage();
  if (!m_bLoaded || m_gif.GetFrameCount() <= 1) return;
  m_pManager->SetTimer(this, kFrameTimer, m_gif.GetFrameDelay(m_nFramePosition));
  m_bIsPlaying = true;
}

void CGifAnimUI::PauseGif() {
  if (!m_bIsPlaying || m_pManager == nullptr) return;
  m_pManager->KillTimer(this, kFrameTimer);
  m_bIsPlaying = false;
  Invalidate();
}

void CGifAnimUI::StopGif() {
  if (m_pManager != nullptr) m_pManager->KillTimer(this, kFrameTimer);
  m_bIsPlaying = false;
  m_nFramePosition = 0;
  Invalidate();
}

void CGifAnimUI::InitGifImage() {
  if (m_bLoaded || m_sBkImage.IsEmpty()) return;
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
  m_nFramePosition = (m_nFramePosition + 1) % frames;
  m_pManager->SetTimer(this, kFrameTimer, m_gif.GetFrameDelay(m_nFramePosition));
  Invalidate();
}

}  // namespace DuiLib
