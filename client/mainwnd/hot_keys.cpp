/*
 * Keeps the window's global hot keys registered under global atoms. SetFixed and SetShortcut each
 * take an atom reference and register it with RegisterHotKey, Find maps a WM_HOTKEY id back to
 * what was pressed, and Clear unregisters everything and releases every reference. Shortcut names
 * with equal key text share one atom, so unregistering is guarded per name. window_ is passed to
 * every register call, so set_window comes before any of them.
 */
#include "mainwnd/hot_keys.h"

#include <set>

void HotKeys::SetFixed(Fixed which, UINT modifiers, int key) {
  // A reference to the member, so the atom assigned below is stored at once.
  ATOM& id = which == Fixed::kOpenClient ? open_client_ : screenshot_;
  if (!id) {
    id = GlobalAddAtomW(which == Fixed::kOpenClient ? L"OpenClient" : L"ScreenShot");
    if (!id) return;
  } else {
    // An existing fixed key keeps its atom; only the old hot key is dropped before the id is
    // registered again.
    UnregisterHotKey(window_, id);
  }
  // The page removes a key by sending key 0.
  if (key != -1 && key != 0) RegisterHotKey(window_, id, modifiers, static_cast<UINT>(key));
}

bool HotKeys::UsedByAnotherName(ATOM id, const std::string& name) const {
  for (const auto& entry : shortcuts_) {
    if (entry.second == id && entry.first != name) return true;
  }
  return false;
}

bool HotKeys::SetShortcut(const std::string& name, const std::wstring& key_text, UINT modifiers, int key) {
  // For text that already has an atom, this returns the same atom and adds one reference. For
  // example, a name set again to the same text: old equals id, so it is unregistered (no other
  // name uses it), the delete below drops the extra reference, and the id is registered again.
  ATOM id = GlobalAddAtomW(key_text.c_str());
  if (!id) return false;
  auto found = shortcuts_.find(name);
  if (found == shortcuts_.end()) {
    shortcuts_.emplace(name, id);
  } else {
    ATOM old = found->second;
    // Another name on the same keys keeps them.
    if (!UsedByAnotherName(old, name)) UnregisterHotKey(window_, old);
    found->second = id;
    GlobalDeleteAtom(old);  // this name's reference; the atom goes with the last one
  }
  // The atom and the map entry are kept even though nothing is registered.
  if (key == -1) return false;
  return RegisterHotKey(window_, id, modifiers, static_cast<UINT>(key)) != FALSE;
}

HotKeys::Press HotKeys::Find(int id, std::string* name) const {
  if (screenshot_ && id == screenshot_) return Press::kScreenShot;
  if (open_client_ && id == open_client_) return Press::kOpenClient;
  for (const auto& entry : shortcuts_) {
    // shortcuts_ is an ordered map, so several names on one id give the first name in order.
    if (entry.second == id) {
      *name = entry.first;
      return Press::kShortcut;
    }
  }
  return Press::kNone;
}

void HotKeys::Clear() {
  // A set, because several names can share one atom and each id is unregistered only once.
  std::set<ATOM> registered;
  for (ATOM id : {open_client_, screenshot_}) {
    if (id) registered.insert(id);
  }
  for (const auto& entry : shortcuts_) registered.insert(entry.second);
  for (ATOM id : registered) UnregisterHotKey(window_, id);
  for (ATOM id : {open_client_, screenshot_}) {
    if (id) GlobalDeleteAtom(id);
  }
  // One delete per entry, matching the one reference each entry took.
  for (const auto& entry : shortcuts_) GlobalDeleteAtom(entry.second);
  open_client_ = screenshot_ = 0;
  shortcuts_.clear();
}
