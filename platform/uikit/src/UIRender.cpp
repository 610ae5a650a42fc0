/*
 * Draws with GDI on behalf of the UI controls: solid and translucent fills, gradients, lines,
 * frames, text, and nine-part skin images. LoadImage decodes image bytes with GDI+ into a top-down
 * 32-bit premultiplied DIB and notes whether any pixel is not opaque; FreeImage releases what it
 * creates. DrawImageString parses an image description and an optional modifier, DrawImageInfo
 * resolves the image through the paint manager and maps source and destination rectangles, and
 * DrawImage splits the result into middle, corners and edges, each copied by Blit. CRenderClip
 * narrows a DC's clip region for a scope and restores the previous region when destroyed.
 */
#include "UIRender.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>

#include "UIInternal.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CRenderClip

CRenderClip::~CRenderClip() {
  // Restores the clip that was in place before GenerateClip or GenerateRoundClip, then frees both
  // regions.
  if (hDC && hOldRgn) ::SelectClipRgn(hDC, hOldRgn);
  if (hOldRgn) ::DeleteObject(hOldRgn);
  if (hRgn) ::DeleteObject(hRgn);
}

// The new clip is the intersection of rc with the DC's current clip box, so drawing can only
// shrink and never widen an outer clip.
void CRenderClip::GenerateClip(HDC hDC, RECT rc, CRenderClip& clip) {
  RECT rcClip = {};
  ::GetClipBox(hDC, &rcClip);
  clip.hOldRgn = ::CreateRectRgnIndirect(&rcClip);
  clip.hRgn = ::CreateRectRgnIndirect(&rc);
  ::CombineRgn(clip.hRgn, clip.hRgn, clip.hOldRgn, RGN_AND);
  ::SelectClipRgn(hDC, clip.hRgn);
  clip.hDC = hDC;
  clip.rcItem = rc;
}

void CRenderClip::GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height,
                                    CRenderClip& clip) {
  RECT rcClip = {};
  ::GetClipBox(hDC, &rcClip);
  clip.hOldRgn = ::CreateRectRgnIndirect(&rcClip);
  clip.hRgn = ::CreateRectRgnIndirect(&rc);
  // One extra pixel on the right and bottom keeps the item's last column and row inside the
  // rounded region.
  HRGN hRgnItem = ::CreateRoundRectRgn(rcItem.left, rcItem.top, rcItem.right + 1, rcItem.bottom + 1,
                                       width, height);
  ::CombineRgn(clip.hRgn, clip.hRgn, hRgnItem, RGN_AND);
  ::CombineRgn(clip.hRgn, clip.hRgn, clip.hOldRgn, RGN_AND);
  ::SelectClipRgn(hDC, clip.hRgn);
  clip.hDC = hDC;
  clip.rcItem = rc;
  ::DeleteObject(hRgnItem);
}

// Begin switches back to the outer clip and End reapplies the narrowed one; the two are used as a
// pair.
void CRenderClip::UseOldClipBegin(HDC hDC, CRenderClip& clip) { ::SelectClipRgn(hDC, clip.hOldRgn); }
void CRenderClip::UseOldClipEnd(HDC hDC, CRenderClip& clip) { ::SelectClipRgn(hDC, clip.hRgn); }

/////////////////////////////////////////////////////////////////////////////
// Images

static HBITMAP CreateDib32(int cx, int cy, LPBYTE* bits) {
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  // A negative height makes row 0 the top row, so decoded rows copy in order.
  bmi.bmiHeader.biHeight = -cy;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP h = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &p, NULL, 0);
  *bits = static_cast<LPBYTE>(p);
  return h;
}

TImageInfo* CRenderEngine::LoadImage(const void* pData, size_t nSize) {
  // The size cap keeps the length within the UINT passed to SHCreateMemStream.
  if (pData == nullptr || nSize == 0 || nSize > 0x7FFFFFFF || !kit::EnsureGdiplus()) return nullptr;
  IStream* stream = ::SHCreateMemStream(static_cast<const BYTE*>(pData), static_cast<UINT>(nSize));
  if (!stream) return nullptr;
  TImageInfo* info = nullptr;
  {
    Gdiplus::Bitmap bmp(stream);
    if (bmp.GetLastStatus() == Gdiplus::Ok) {
      int w = static_cast<int>(bmp.GetWidth());
      int h = static_cast<int>(bmp.GetHeight());
      Gdiplus::Rect r(0, 0, w, h);
      Gdiplus::BitmapData bd = {};
      LPBYTE bits = nullptr;
      HBITMAP hbmp = w > 0 && h > 0 ? CreateDib32(w, h, &bits) : NULL;
      // Pixels are requested as premultiplied ARGB, the format AlphaBlend with AC_SRC_ALPHA
      // expects.
      if (hbmp && bmp.LockBits(&r, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &bd) ==
                      Gdiplus::Ok) {
        bool alpha = false;
        for (int y = 0; y < h; ++y) {
          // Rows are copied one at a time because GDI+ stride can differ from the DIB's packed
          // width of w*4 bytes.
          const BYTE* src = static_cast<const BYTE*>(bd.Scan0) + static_cast<ptrdiff_t>(y) * bd.Stride;
          BYTE* dst = bits + static_cast<size_t>(y) * w * 4;
          memcpy(dst, src, static_cast<size_t>(w) * 4);
          // bAlpha is set as soon as one pixel is not fully opaque; after that the scan is skipped
          // for the remaining rows.
          if (!alpha) {
            for (int x = 0; x < w; ++x) {
              if (dst[x * 4 + 3] != 255) {
                alpha = true;
                break;
              }
            }
          }
        }
        bmp.UnlockBits(&bd);
        info = new TImageInfo();
        info->hBitmap = hbmp;
        info->pBits = bits;
        info->nX = w;
        info->nY = h;
        info->bAlpha = alpha;
      } else if (hbmp) {
        ::DeleteObject(hbmp);
      }
    }
  }
  stream->Release();
  return info;
}

// Frees an image returned by LoadImage; the pixel bits belong to the DIB section and go with it.
void CRenderEngine::FreeImage(TImageInfo* pImage) {
  if (!pImage) return;
  if (pImage->hBitmap) ::DeleteObject(pImage->hBitmap);
  delete pImage;
}

/////////////////////////////////////////////////////////////////////////////
// Primitives

static COLORREF ToColorRef(DWORD argb) {
  // Drops alpha and reorders ARGB into a COLORREF.
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Empty rectangles and zero alpha draw nothing; full alpha is a plain opaque fill with the
// background colour.
void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  BYTE alpha = static_cast<BYTE>(color >> 24);
  if (alpha == 0) return;
  if (alpha == 255) {
    ::SetBkColor(hDC, ToColorRef(color));
    ::ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, &rc, NULL, 0, NULL);
    return;
  }
  // One premultiplied pixel stretched over the rectangle.
  static thread_local HDC pixelDC = NULL;
  static thread_local HBITMAP pixel = NULL;
  static thread_local LPBYTE pixelBits = nullptr;
  if (!pixelDC) {
    pixelDC = ::CreateCompatibleDC(NULL);
    pixel = CreateDib32(1, 1, &pixelBits);
    ::SelectObject(pixelDC, pixel);
  }
  // Channels are premultiplied. For example, 0x80FF0000 stores alpha 128 and red 255*128/255 =
  // 128.
  pixelBits[0] = static_cast<BYTE>((color & 0xFF) * alpha / 255);
  pixelBits[1] = static_cast<BYTE>(((color >> 8) & 0xFF) * alpha / 255);
  pixelBits[2] = static_cast<BYTE>(((color >> 16) & 0xFF) * alpha / 255);
  pixelBits[3] = alpha;
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, pixelDC, 0, 0, 1, 1, bf);
}

// TRIVERTEX channels are 16-bit, so each 8-bit value is moved to the high byte, 0xFF becoming
// 0xFF00; alpha is ignored.
void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond,
                                 bool bVertical) {
  TRIVERTEX v[2] = {};
  v[0].x = rc.left;
  v[0].y = rc.top;
  v[0].Red = static_cast<COLOR16>(((dwFirst >> 16) & 0xFF) << 8);
  v[0].Green = static_cast<COLOR16>(((dwFirst >> 8) & 0xFF) << 8);
  v[0].Blue = static_cast<COLOR16>((dwFirst & 0xFF) << 8);
  v[1].x = rc.right;
  v[1].y = rc.bottom;
  v[1].Red = static_cast<COLOR16>(((dwSecond >> 16) & 0xFF) << 8);
  v[1].Green = static_cast<COLOR16>(((dwSecond >> 8) & 0xFF) << 8);
  v[1].Blue = static_cast<COLOR16>((dwSecond & 0xFF) << 8);
  GRADIENT_RECT gr = {0, 1};
  ::GradientFill(hDC, v, 2, &gr, 1, bVertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  // A horizontal line becomes a band nSize tall starting at rc.top; a vertical line becomes a band
  // nSize wide starting at rc.left.
  if (rc.top == rc.bottom) {  // horizontal: a filled band is crisper than a pen
    RECT r = {rc.left, rc.top, rc.right, rc.top + nSize};
    DrawColor(hDC, r, dwPenColor);
    return;
  }
  if (rc.left == rc.right) {
    RECT r = {rc.left, rc.top, rc.left + nSize, rc.bottom};
    DrawColor(hDC, r, dwPenColor);
    return;
  }
  HPEN hPen = ::CreatePen(PS_SOLID, nSize, ToColorRef(dwPenColor));
  HGDIOBJ old = ::SelectObject(hDC, hPen);
  ::MoveToEx(hDC, rc.left, rc.top, NULL);
  ::LineTo(hDC, rc.right, rc.bottom);
  ::SelectObject(hDC, old);
  ::DeleteObject(hPen);
}

// The side bands leave out the top and bottom rows, so no pixel is painted twice and a translucent
// colour stays even at the corners.
void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  if (nSize <= 0) return;
  RECT t = {rc.left, rc.top, rc.right, rc.top + nSize};
  RECT b = {rc.left, rc.bottom - nSize, rc.right, rc.bottom};
  RECT l = {rc.left, rc.top + nSize, rc.left + nSize, rc.bottom - nSize};
  RECT r = {rc.right - nSize, rc.top + nSize, rc.right, rc.bottom - nSize};
  DrawColor(hDC, t, dwPenColor);
  DrawColor(hDC, b, dwPenColor);
  DrawColor(hDC, l, dwPenColor);
  DrawColor(hDC, r, dwPenColor);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize,
                                  DWORD dwPenColor) {
  // NULL_BRUSH leaves the inside unfilled, and PS_INSIDEFRAME keeps the stroke within rc.
  HPEN hPen = ::CreatePen(PS_SOLID | PS_INSIDEFRAME, nSize, ToColorRef(dwPenColor));
  HGDIOBJ oldPen = ::SelectObject(hDC, hPen);
  HGDIOBJ oldBrush = ::SelectObject(hDC, ::GetStockObject(NULL_BRUSH));
  ::RoundRect(hDC, rc.left, rc.top, rc.right, rc.bottom, width, height);
  ::SelectObject(hDC, oldBrush);
  ::SelectObject(hDC, oldPen);
  ::DeleteObject(hPen);
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                             DWORD dwTextColor, int iFont, UINT uStyle) {
  if (pstrText == nullptr || pManager == nullptr) return;
  HFONT font = pManager->GetFont(iFont);
  HGDIOBJ old = ::SelectObject(hDC, font);
  ::SetBkMode(hDC, TRANSPARENT);
  ::SetTextColor(hDC, ToColorRef(dwTextColor));
  ::DrawTextW(hDC, pstrText, -1, &rc, uStyle | DT_NOPREFIX);
  ::SelectObject(hDC, old);
}

SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont,
                                UINT uStyle) {
  SIZE size = {0, 0};
  if (pstrText == nullptr || pManager == nullptr) return size;
  HFONT font = pManager->GetFont(iFont);
  HGDIOBJ old = ::SelectObject(hDC, font);
  // A single line is measured directly; other text is measured by laying it out in a 9999-pixel
  // box.
  if (uStyle & DT_SINGLELINE) {
    ::GetTextExtentPoint32W(hDC, pstrText, static_cast<int>(wcslen(pstrText)), &size);
  } else {
    RECT rc = {0, 0, 9999, 9999};
    ::DrawTextW(hDC, pstrText, -1, &rc, uStyle | DT_CALCRECT | DT_NOPREFIX);
    size.cx = rc.right;
    size.cy = rc.bottom;
  }
  ::SelectObject(hDC, old);
  return size;
}

/////////////////////////////////////////////////////////////////////////////
// Image drawing

namespace {

struct BlitContext {
  HDC hDC;
  HDC memDC;
  // Held by reference, so the context must not outlive the caller's paint rectangle.
  const RECT& rcPaint;
  bool alpha;
  BLENDFUNCTION bf;
};

// Copies one part of the selected bitmap, skipping empty rectangles and anything outside the paint
// area.
void Blit(BlitContext& c, RECT dst, RECT src, bool xtiled = false, bool ytiled = false) {
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  int sw = src.right - src.left, sh = src.bottom - src.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  RECT tmp;
  if (!::IntersectRect(&tmp, &dst, &c.rcPaint)) return;
  // Tiling splits dst into tiles the size of the source along the tiled axis and crops the source
  // of the last tile, so a 50-wide dst with a 20-wide source gives tiles of 20, 20 and 10. An
  // untiled axis uses the full destination as its step and stretches.
  if (xtiled || ytiled) {
    int stepX = xtiled ? sw : dw;
    int stepY = ytiled ? sh : dh;
    for (int y = dst.top; y < dst.bottom; y += stepY) {
      for (int x = dst.left; x < dst.right; x += stepX) {
        RECT d = {x, y, std::min<LONG>(x + stepX, dst.right), std::min<LONG>(y + stepY, dst.bottom)};
        RECT s = src;
        if (xtiled) s.right = s.left + (d.right - d.left);
        if (ytiled) s.bottom = s.top + (d.bottom - d.top);
        Blit(c, d, s);
      }
    }
    return;
  }
  if (c.alpha) {
    ::AlphaBlend(c.hDC, dst.left, dst.top, dw, dh, c.memDC, src.left, src.top, sw, sh, c.bf);
  } else if (dw == sw && dh == sh) {
    ::BitBlt(c.hDC, dst.left, dst.top, dw, dh, c.memDC, src.left, src.top, SRCCOPY);
  } else {
    // Averaging only pays when shrinking; stretching a skin piece up (a
    // one-colour bar, a gradient) looks the same without it and is far faster.
    bool shrink = dw < sw || dh < sh;
    // The previous stretch mode is restored after the copy; the brush origin is reset because
    // HALFTONE requires it.
    int oldMode = ::SetStretchBltMode(c.hDC, shrink ? HALFTONE : COLORONCOLOR);
    if (shrink) ::SetBrushOrgEx(c.hDC, 0, 0, NULL);
    ::StretchBlt(c.hDC, dst.left, dst.top, dw, dh, c.memDC, src.left, src.top, sw, sh, SRCCOPY);
    ::SetStretchBltMode(c.hDC, oldMode);
  }
}

}  // namespace

void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                              const RECT& rcBmpPart, const RECT& rcCorners, bool bAlpha, BYTE uFade,
                              bool hole, bool xtiled, bool ytiled) {
  if (hDC == NULL || hBitmap == NULL) return;
  RECT tmp;
  if (!::IntersectRect(&tmp, &rc, &rcPaint)) return;
  // One memory DC per thread is reused; the previous bitmap is selected back before returning.
  static thread_local HDC memDC = NULL;
  if (!memDC) memDC = ::CreateCompatibleDC(NULL);
  HGDIOBJ old = ::SelectObject(memDC, hBitmap);
  // A fade below 255 also forces AlphaBlend. Without per-pixel alpha, AlphaFormat is cleared so
  // only the constant fade applies.
  BlitContext c{hDC, memDC, rcPaint, bAlpha || uFade < 255, {AC_SRC_OVER, 0, uFade, AC_SRC_ALPHA}};
  if (!bAlpha) c.bf.AlphaFormat = 0;

  const RECT& s = rcBmpPart;
  const RECT& k = rcCorners;
  // Middle
  if (!hole) {
    Blit(c, {rc.left + k.left, rc.top + k.top, rc.right - k.right, rc.bottom - k.bottom},
         {s.left + k.left, s.top + k.top, s.right - k.right, s.bottom - k.bottom}, xtiled, ytiled);
  }
  if (k.left || k.top || k.right || k.bottom) {
    // Corners, drawn at their own size.
    Blit(c, {rc.left, rc.top, rc.left + k.left, rc.top + k.top},
         {s.left, s.top, s.left + k.left, s.top + k.top});
    Blit(c, {rc.right - k.right, rc.top, rc.right, rc.top + k.top},
         {s.right - k.right, s.top, s.right, s.top + k.top});
    Blit(c, {rc.left, rc.bottom - k.bottom, rc.left + k.left, rc.bottom},
         {s.left, s.bottom - k.bottom, s.left + k.left, s.bottom});
    Blit(c, {rc.right - k.right, rc.bottom - k.bottom, rc.right, rc.bottom},
         {s.right - k.right, s.bottom - k.bottom, s.right, s.bottom});
    // Edges, stretched along their length.
    Blit(c, {rc.left + k.left, rc.top, rc.right - k.right, rc.top + k.top},
         {s.left + k.left, s.top, s.right - k.right, s.top + k.top});
    Blit(c, {rc.left + k.left, rc.bottom - k.bottom, rc.right - k.right, rc.bottom},
         {s.left + k.left, s.bottom - k.bottom, s.right - k.right, s.bottom});
    Blit(c, {rc.left, rc.top + k.top, rc.left + k.left, rc.bottom - k.bottom},
         {s.left, s.top + k.top, s.left + k.left, s.bottom - k.bottom});
    Blit(c, {rc.right - k.right, rc.top + k.top, rc.right, rc.bottom - k.bottom},
         {s.right - k.right, s.top + k.top, s.right, s.bottom - k.bottom});
  }
  ::SelectObject(memDC, old);
}

bool CRenderEngine::DrawImageInfo(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                  const RECT& rcPaint, const TDrawInfo& info) {
  if (info.sImageName.IsEmpty() || pManager == nullptr) return false;
  const TImageInfo* img = pManager->GetImageEx(info.sImageName);
  if (img == nullptr) return false;
  RECT rcDest = rcItem;
  if (info.bDest) {
    rcDest.left = rcItem.left + info.rcDest.left;
    rcDest.top = rcItem.top + info.rcDest.top;
    rcDest.right = rcItem.left + info.rcDest.right;
    rcDest.bottom = rcItem.top + info.rcDest.bottom;
    if (rcDest.right > rcItem.right) rcDest.right = rcItem.right;
    if (rcDest.bottom > rcItem.bottom) rcDest.bottom = rcItem.bottom;
  }
  RECT rcSource = {0, 0, img->nX, img->nY};
  RECT rcCorner = info.rcCorner;
  if (info.bSource) {
    rcSource = info.rcSource;
    // A source written for the 100 % image scales with a @125 variant.
    if (img->sResource.Find(L"@125") >= 0) {
      auto scale = [](LONG v) { return static_cast<LONG>(v * 5 / 4); };
      rcSource = {scale(rcSource.left), scale(rcSource.top), scale(rcSource.right), scale(rcSource.bottom)};
    }
    rcSource.right = std::min<LONG>(rcSource.right, img->nX);
    rcSource.bottom = std::min<LONG>(rcSource.bottom, img->nY);
  }
  RECT clip;
  // An image that was found but lies outside the paint area still counts as drawn.
  if (!::IntersectRect(&clip, &rcDest, &rcPaint)) return true;
  DrawImage(hDC, img->hBitmap, rcDest, rcPaint, rcSource, rcCorner, img->bAlpha, info.uFade,
            info.bHole, info.bTiledX, info.bTiledY);
  return true;
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify) {
  if (pStrImage == nullptr || *pStrImage == 0) return false;
  TDrawInfo info;
  info.Parse(pStrImage);
  if (pStrModify != nullptr && *pStrModify) {
    TDrawInfo mod;
    // The modifier is parsed with the same file name in front. Only a destination, a source,
    // non-zero corners and a fade other than 255 are taken from it.
    mod.Parse((CDuiString(L"file='") + info.sImageName + L"' " + pStrModify).GetData());
    if (mod.bDest) { info.bDest = true; info.rcDest = mod.rcDest; }
    if (mod.bSource) { info.bSource = true; info.rcSource = mod.rcSource; }
    if (mod.rcCorner.left || mod.rcCorner.top || mod.rcCorner.right || mod.rcCorner.bottom)
      info.rcCorner = mod.rcCorner;
    if (mod.uFade != 255) info.uFade = mod.uFade;
  }
  return DrawImageInfo(hDC, pManager, rcItem, rcPaint, info);
}

}  // namespace DuiLib
