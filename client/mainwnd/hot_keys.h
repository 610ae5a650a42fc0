// The main window's global hot keys: two fixed ones (open the client, take a
// screenshot), whose ids are the global atoms "OpenClient" and "ScreenShot",
// and the page's named shortcuts, whose id is the global atom of their key
// text (the same key text, the same id). Each atom reference taken here is
// given back once nothing uses it, and all of them at Clear (the exits).
// UI thread; a member of the main frame, registered for its window.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class HotKeys {
 public:
  enum class Fixed { kOpenClient, kScreenShot };
  enum class Press { kNone, kOpenClient, kScreenShot, kShortcut };

  HotKeys() = default;
  ~HotKeys() { Clear(); }
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  void set_window(HWND window) { window_ = window; }

  // Replaces a fixed key with modifiers + key; key 0 or -1 leaves it unset.
  // The page hears nothing of the result.
  void SetFixed(Fixed which, UINT modifiers, int key);
  // Registers the shortcut name for modifiers + key under the atom of
  // key_text, replacing what name had; key -1 registers nothing. True when
  // the hot key is registered.
  bool SetShortcut(const std::string& name, const std::wstring& key_text, UINT modifiers, int key);
  // What a press of hot key id means; for a shortcut, name gets the first
  // name (in name order) with that id.
  Press Find(int id, std::string* name) const;
  // Unregisters every hot key and gives back every atom.
  void Clear();

  ATOM fixed_id(Fixed which) const { return which == Fixed::kOpenClient ? open_client_ : screenshot_; }
  const std::map<std::string, ATOM>& shortcuts() const { return shortcuts_; }

 private:
  bool UsedByAnotherName(ATOM id, const std::string& name) const;

  HWND window_ = nullptr;
  ATOM open_client_ = 0;
  ATOM screenshot_ = 0;
  std::map<std::string, ATOM> shortcuts_;  // one atom reference per entry
};
