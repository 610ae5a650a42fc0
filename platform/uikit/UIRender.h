// CRenderEngine: the kit's drawing helpers on a GDI device context: colours
// with alpha, lines and borders, text in the window's fonts, images with
// source part, nine-grid corners and fading. CRenderClip narrows painting to
// a control's rectangle for the lifetime of the object.
// Any thread; stateless apart from the image cache of CPaintManagerUI.
#pragma once

#include "UIControl.h"

namespace DuiLib {

class UILIB_API CRenderClip {
 public:
  CRenderClip() = default;
  ~CRenderClip();
  CRenderClip(const CRenderClip&) = delete;
  CRenderClip& operator=(const CRenderClip&) = delete;

  static void GenerateClip(HDC hDC, RECT rc, CRenderClip& clip);
  static void GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height, CRenderClip& clip);
  static void UseOldClipBegin(HDC hDC, CRenderClip& clip);
  static void UseOldClipEnd(HDC hDC, CRenderClip& clip);

  RECT rcItem = {0, 0, 0, 0};
  HDC hDC = NULL;
  HRGN hRgn = NULL;
  HRGN hOldRgn = NULL;
};

class UILIB_API CRenderEngine {
 public:
  // Decodes an image (PNG, JPEG, BMP, GIF first frame, ICO) into a
  // premultiplied top-down 32-bit DIB. The caller frees it with FreeImage.
  static TImageInfo* LoadImage(const void* pData, size_t nSize);
  static void FreeImage(TImageInfo* pImage);

  static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
  static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical);
  static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
  static void DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor);
  static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                       DWORD dwTextColor, int iFont, UINT uStyle);
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);

  // Draws bitmap part rcBmpPart into rc (only inside rcPaint), keeping the
  // corners rcCorners unstretched; bHole leaves the middle out.
  static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                        const RECT& rcBmpPart, const RECT& rcCorners, bool bAlpha, BYTE uFade = 255,
                        bool hole = false, bool xtiled = false, bool ytiled = false);
  // Draws an image attribute (name or "file='' ..." description) into rcItem.
  static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                              const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify = NULL);
  static bool DrawImageInfo(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                            const RECT& rcPaint, const TDrawInfo& info);
};

}  // namespace DuiLib
