// C++ forms of the framework's plain records: they own the texts inside them
// and free them when they go. Any thread; owned by whoever holds them.
#pragma once

#include <cstring>

#include "include/internal/cef_types.h"

// Derives from the plain record, so a CefRect can be passed wherever a cef_rect_t is expected.
class CefRect : public cef_rect_t {
 public:
  CefRect() : cef_rect_t{0, 0, 0, 0} {}
  CefRect(int x, int y, int width, int height) : cef_rect_t{x, y, width, height} {}
  CefRect(const cef_rect_t& r) : cef_rect_t(r) {}
  // (0, 0, 10, 0) is empty, and so is any rectangle with a negative width.
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int x_val, int y_val, int width_val, int height_val) {
    x = x_val, y = y_val, width = width_val, height = height_val;
  }
  bool operator==(const CefRect& r) const {
    return x == r.x && y == r.y && width == r.width && height == r.height;
  }
  bool operator!=(const CefRect& r) const { return !(*this == r); }
};

class CefKeyEvent : public cef_key_event_t {
 public:
  // Value-initialises the base, so every field starts at zero.
  CefKeyEvent() : cef_key_event_t{} {}
  CefKeyEvent(const cef_key_event_t& e) : cef_key_event_t(e) {}
};

class CefTime : public cef_time_t {
 public:
  CefTime() : cef_time_t{} {}
  CefTime(const cef_time_t& t) : cef_time_t(t) {}
};

class CefMainArgs : public cef_main_args_t {
 public:
  CefMainArgs() : cef_main_args_t{nullptr} {}
  explicit CefMainArgs(HINSTANCE hInstance) : cef_main_args_t{hInstance} {}
};

// Copies and frees the cef_string_t members of a record.
namespace cef_internal {
// The copy flag 1 gives the destination its own buffer, so the record stays valid after the source
// goes; the callers zero or clear the destination first.
inline void CopyString(const cef_string_t& from, cef_string_t* to) {
  cef_string_set(from.str, from.length, to, 1);
}
}  // namespace cef_internal

class CefCookie : public cef_cookie_t {
 public:
  CefCookie() : cef_cookie_t{} {}
  // The base starts zeroed so that the string members are empty before Copy writes into them.
  CefCookie(const cef_cookie_t& c) : cef_cookie_t{} { Copy(c); }
  CefCookie(const CefCookie& c) : cef_cookie_t{} { Copy(c); }
  // The self-check matters: without it Clear would free the very strings that Copy then reads.
  CefCookie& operator=(const CefCookie& c) {
    if (this != &c) {
      Clear();
      Copy(c);
    }
    return *this;
  }
  ~CefCookie() { Clear(); }

 private:
  // Plain fields are copied by value and each text gets its own copy.
  void Copy(const cef_cookie_t& c) {
    secure = c.secure, httponly = c.httponly, has_expires = c.has_expires, expires = c.expires;
    cef_internal::CopyString(c.name, &name);
    cef_internal::CopyString(c.value, &value);
    cef_internal::CopyString(c.domain, &domain);
    cef_internal::CopyString(c.path, &path);
  }
  // Frees only the four texts; the plain fields keep their values.
  void Clear() {
    cef_string_clear(&name);
    cef_string_clear(&value);
    cef_string_clear(&domain);
    cef_string_clear(&path);
  }
};

class CefSettings : public cef_settings_t {
 public:
  // All fields start at zero or empty and size records this layout; a zero field keeps the
  // framework default.
  CefSettings() : cef_settings_t{} { size = sizeof(cef_settings_t); }
  CefSettings(const CefSettings& s) : cef_settings_t{} { Copy(s); }
  CefSettings(const cef_settings_t& s) : cef_settings_t{} { Copy(s); }
  CefSettings& operator=(const CefSettings& s) {
    if (this != &s) {
      Clear();
      Copy(s);
    }
    return *this;
  }
  ~CefSettings() { Clear(); }

 private:
  void Copy(const cef_settings_t& s) {
    // Size is set from this build's layout, not copied from the source record.
    size = sizeof(cef_settings_t);
    no_sandbox = s.no_sandbox;
    multi_threaded_message_loop = s.multi_threaded_message_loop;
    windowless_rendering_enabled = s.windowless_rendering_enabled;
    command_line_args_disabled = s.command_line_args_disabled;
    persist_session_cookies = s.persist_session_cookies;
    log_severity = s.log_severity;
    remote_debugging_port = s.remote_debugging_port;
    ignore_certificate_errors = s.ignore_certificate_errors;
    background_color = s.background_color;
    cef_internal::CopyString(s.browser_subprocess_path, &browser_subprocess_path);
    cef_internal::CopyString(s.cache_path, &cache_path);
    cef_internal::CopyString(s.user_agent, &user_agent);
    cef_internal::CopyString(s.locale, &locale);
    cef_internal::CopyString(s.log_file, &log_file);
  }
  // Frees the five owned texts; Copy and the destructor depend on this to avoid leaks.
  void Clear() {
    cef_string_clear(&browser_subprocess_path);
    cef_string_clear(&cache_path);
    cef_string_clear(&user_agent);
    cef_string_clear(&locale);
    cef_string_clear(&log_file);
  }
};

class CefBrowserSettings : public cef_browser_settings_t {
 public:
  CefBrowserSettings() : cef_browser_settings_t{} { size = sizeof(cef_browser_settings_t); }
  CefBrowserSettings(const CefBrowserSettings& s) : cef_browser_settings_t{} { Copy(s); }
  CefBrowserSettings(const cef_browser_settings_t& s) : cef_browser_settings_t{} { Copy(s); }
  CefBrowserSettings& operator=(const CefBrowserSettings& s) {
    if (this != &s) {
      // default_encoding is the only text in this record, so it is all there is to free before
      // copying.
      cef_string_clear(&default_encoding);
      Copy(s);
    }
    return *this;
  }
  ~CefBrowserSettings() { cef_string_clear(&default_encoding); }

 private:
  void Copy(const cef_browser_settings_t& s) {
    size = sizeof(cef_browser_settings_t);
    javascript = s.javascript;
    universal_access_from_file_urls = s.universal_access_from_file_urls;
    file_access_from_file_urls = s.file_access_from_file_urls;
    web_security = s.web_security;
    plugins = s.plugins;
    // Alpha 0 here falls back to the global background colour.
    background_color = s.background_color;
    cef_internal::CopyString(s.default_encoding, &default_encoding);
  }
};

class CefWindowInfo : public cef_window_info_t {
 public:
  CefWindowInfo() : cef_window_info_t{} {}
  CefWindowInfo(const CefWindowInfo& w) : cef_window_info_t{} { Copy(w); }
  CefWindowInfo(const cef_window_info_t& w) : cef_window_info_t{} { Copy(w); }
  CefWindowInfo& operator=(const CefWindowInfo& w) {
    if (this != &w) {
      cef_string_clear(&window_name);
      Copy(w);
    }
    return *this;
  }
  ~CefWindowInfo() { cef_string_clear(&window_name); }

  // A child window of parent at rect.
  void SetAsChild(cef_window_handle_t parent, RECT rect) {
    // Width and height are taken from the RECT's edges: left 10 and right 110 give a width of 100.
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
  // A top-level window owned by parent, at the default place.
  void SetAsPopup(cef_window_handle_t parent, const CefString& name) {
    // CW_USEDEFAULT in all four fields lets the system pick the position and size; the name gets
    // its own copy.
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    x = y = width = height = CW_USEDEFAULT;
    cef_string_set(name.c_str(), name.length(), &window_name, 1);
  }

 private:
  void Copy(const cef_window_info_t& w) {
    // The window handle is copied as well, so the copy names the same window.
    ex_style = w.ex_style, style = w.style, x = w.x, y = w.y, width = w.width, height = w.height;
    parent_window = w.parent_window, menu = w.menu, window = w.window;
    windowless_rendering_enabled = w.windowless_rendering_enabled;
    cef_internal::CopyString(w.window_name, &window_name);
  }
};
