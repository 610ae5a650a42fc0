// The rules of the bridge dispatcher (CBrowserClient::OnProcessMessageReceived,
// dispatcher.cpp) that stand on their own: key lists, tooltips, shortcut
// settings, the open-link size, and the viewer launcher's list, command line
// and folder. Free functions; the launcher functions (dispatcher.cpp) touch
// processes and files, the others (dispatch_rules.cpp) are pure. UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dispatch {

// Modifiers use the hot-key values: alt 1, control 2, shift 4.
struct KeyCombo {
  int modifiers = 0;
  int key = 0;
  bool operator==(const KeyCombo& o) const { return modifiers == o.modifiers && key == o.key; }
};

// "17,16,65" -> control + shift, key 65. No "," or a leading "," gives 0, 0.
KeyCombo ParseKeyList(const std::wstring& keys);

// At most 127 characters: a longer text becomes its first 124 and "...".
std::wstring CutTooltip(const std::wstring& text);

// "name=keys" of setShortcutkey; nothing without "=" or with an empty name.
// keys "-1" gives 0, 0 (removes the hot key).
struct ShortcutSetting {
  std::wstring name;
  KeyCombo keys;
};
std::optional<ShortcutSetting> ParseShortcutSetting(const std::wstring& text);

// The link window's size from the policy configuration (JSON). Each of
// "width" and "height" that is an integer replaces the current value and is
// capped by the screen. Nothing when the text is no JSON object.
struct Size {
  int width = 0;
  int height = 0;
};
std::optional<Size> LinkWindowSize(const std::string& json, Size current, Size screen);

// Whether the viewer may be given an address: an http or https address or a
// path on a drive ("C:\..."). Not a UNC path (\\host\share), for which
// Windows would send the user's credentials to that host, nor a relative one.
bool IsViewerAddress(const std::wstring& address);

// The viewer's file list: each item as a double quote, address, ",", type
// code and a double quote, back to back. Items that the viewer may not open,
// and items that would not reach it unchanged through the launcher's command
// line (a double quote, "*" or zero character, a comma in the address, a
// type ending in a blank), are left out; index follows the items that stay.
// Backslashes that end a type are doubled for the command-line split.
struct ViewerItem {
  std::wstring address;
  std::wstring type;
};
struct ViewerList {
  std::wstring list;
  int index = 0;
  int left_out = 0;
};
ViewerList BuildViewerList(const std::vector<ViewerItem>& items, int index);

// The text the client passes through the launcher to the viewer (field 2).
inline constexpr wchar_t kLauncherPassThrough[] = L"talvo";
// "0*" + pass-through + "*" + list + "*" + index.
std::wstring LauncherCommandLine(const ViewerList& list);

// Local data + "\TalvoNew\pictra" when that folder exists, else the
// program folder + "\pictra" (no trailing backslash).
std::wstring ViewerFolder();

// Ends the first running "Ondrel.exe" whose image lies in one of the
// client's viewer folders; a process of that name elsewhere is left alone.
// True when one was ended.
bool EndRunningLauncher();

}  // namespace dispatch
