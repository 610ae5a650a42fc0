// Keyboard events of a browser. Called on the UI thread.
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Before the page sees the event. Return true when handled (the page never
  // sees it); set *is_keyboard_shortcut when the event would be a shortcut
  // and OnKeyEvent should get it after the page.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    return false;
  }
  // After the page, for events it did not consume.
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
    return false;
  }
};
