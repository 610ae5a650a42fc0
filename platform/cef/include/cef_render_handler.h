// Painting of windowless browsers (windowless_rendering_enabled): the client
// says where the view lies. This client uses windowed browsers only, so the
// framework never asks. Called on the UI thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefRenderHandler : public virtual CefBaseRefCounted {
 public:
  // The view's rectangle in screen coordinates; false when not known.
  virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) { return false; }
  // The view's rectangle relative to the screen rectangle.
  virtual void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
};
