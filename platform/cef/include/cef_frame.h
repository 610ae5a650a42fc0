// One frame of a browser's page tree. In the browser process a frame object
// stands for the frame while it exists; its address and name follow the
// page. Used on the UI thread (browser process) or the render thread.
#pragma once

#include "include/cef_base.h"

class CefBrowser;
class CefV8Context;

class CefFrame : public virtual CefBaseRefCounted {
 public:
  // False once the frame is gone (removed, or its browser closed).
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  // Unique in the browser process; the main frame's differs from every sub-frame's.
  virtual int64 GetIdentifier() = 0;
  // Null for the main frame.
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  // The address of the document shown (empty before the first navigation).
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

  virtual void LoadURL(const CefString& url) = 0;
  // Runs code in the frame's page; script_url and start_line name it in
  // error messages. Nothing comes back.
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;

  // Editing commands on the focused element of the frame.
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void SelectAll() = 0;

  // The frame's script context (render process only; null elsewhere).
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};
