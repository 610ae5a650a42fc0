// The viewer's picture controls: CControlUIEx holds the zoom and pan logic on
// top of the kit's control; CPictureLayout shows still pictures (layout tag
// "PictureLayout") and CGifPictureUI animated GIFs (the layout's "GifAnim"
// control). Each is a floating child of "picshow" whose own size is the
// zoomed picture; zooming resizes and moves it, panning moves it, and the
// parent clips what lies outside the view.
// Viewer thread only; owned by the window's control tree.
#pragma once

#include <memory>
#include <string>

#include "UIlib.h"
#include "picture_surface.h"

namespace DuiLib {

class CControlUIEx : public CControlUI {
 public:
  CControlUIEx();
  ~CControlUIEx() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
  void PaintBkImage(HDC hDC) override;

  // Shows a still picture: a file already decoded by the caller, or read
  // here. Setting the stored path again changes nothing.
  void SetPictureFile(const std::wstring& path);
  void SetPicture(const std::wstring& path, std::unique_ptr<pictra::PictureSurface> picture);
  std::wstring GetPictureFile() const { return m_sBkImage.str(); }
  bool HasPicture() const { return m_picture != nullptr; }
  void ClearPicture();

  // Normalises the zoom and places the control in the view; a video is
  // fitted into the view and centred in the window.
  void ApplyZoom(bool video);
  // True where a press should drag the whole window instead of panning.
  bool IsWindowDrag(POINT pt) const;

  void SetViewSize(int width, int height);
  void SetImageSize(int width, int height);
  int GetImageWidth() const { return m_imageWidth; }
  int GetImageHeight() const { return m_imageHeight; }
  void SetZoom(int zoom) { m_zoom = zoom; }
  int GetZoom() const { return m_zoom; }
  void SetCenter(float x, float y);
  float GetCenterX() const { return m_centerX; }
  float GetCenterY() const { return m_centerY; }
  void SetDraggable(bool draggable) { m_draggable = draggable; }
  void SetPanEnabled(bool enabled) { m_pan = enabled; }
  bool IsPanEnabled() const { return m_pan; }
  bool IsDragging() const { return m_dragging; }
  void SetFullWindow(bool full) { m_fullWindow = full; }
  void SetOwner(HWND owner) { m_owner = owner; }
  void SetDragCursor(HCURSOR cursor) { m_dragCursor = cursor; }

 protected:
  // Draws the picture over the control's rectangle, only inside `visible`.
  virtual void PaintPicture(HDC hDC, const RECT& visible);
  // Top-left corner of the view (the parent's) in window coordinates.
  POINT ViewOrigin() const;

 private:
  void Press(POINT pt);
  void Drag(POINT pt);
  // Draws quickly until the zoom or drag has rested for a moment.
  void DrawQuicklyForNow();

  bool m_draggable = false;
  bool m_pan = false;
  bool m_dragging = false;
  POINT m_pressPoint = {0, 0};
  RECT m_dragStart = {0, 0, 0, 0};  // view coordinates
  DWORD m_lastMove = 0;
  int m_pressWidth = 0, m_pressHeight = 0;
  int m_viewWidth = 0, m_viewHeight = 0;
  int m_imageWidth = 0, m_imageHeight = 0;
  HWND m_owner = nullptr;
  float m_centerX = 0, m_centerY = 0;
  int m_zoom = 100;
  bool m_fullWindow = false;
  HCURSOR m_dragCursor = nullptr;
  bool m_quick = false;
  std::unique_ptr<pictra::PictureSurface> m_picture;
};

class CPictureLayout : public CControlUIEx {
 public:
  ~CPictureLayout() override;
  LPCTSTR GetClass() const override;
};

// Plays an animated GIF with the kit's frame decoder, zoomed like a picture.
class CGifPictureUI : public CControlUIEx {
 public:
  CGifPictureUI();
  ~CGifPictureUI() override;

  LPCTSTR GetClass() const override;
  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  // Loads a GIF file and starts it when autoplay is on; false when it cannot
  // be read (the previous animation stays).
  bool LoadGif(const std::wstring& path);
  SIZE GetGifSize() const { return m_gif.GetSize(); }
  void PlayGif();
  void StopGif();
  bool IsPlaying() const { return m_playing; }

 protected:
  void PaintPicture(HDC hDC, const RECT& visible) override;

 private:
  void ScheduleFrame();

  CGifImage m_gif;
  std::wstring m_path;
  UINT m_frame = 0;
  bool m_autoPlay = true;
  bool m_playing = false;
};

}  // namespace DuiLib
