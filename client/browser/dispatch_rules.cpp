// The rules of the bridge dispatcher that stand on their own (dispatcher.h):
// plain text and JSON in, values out. No system calls beyond the C runtime's
// and a few Win32 string helpers, so that they also build natively for
// fuzzing.
#include "browser/dispatcher.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include <rapidjson/document.h>

#include "bounded_json.h"

namespace dispatch {

KeyCombo ParseKeyList(const std::wstring& keys) {
  KeyCombo combo;
  size_t comma = keys.find(L',');
  if (comma == std::wstring::npos || comma == 0) return combo;
  size_t start = 0;
  while (true) {
    size_t end = keys.find(L',', start);
    int value = _wtoi(keys.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start).c_str());
    if (value == VK_SHIFT) {
      combo.modifiers |= MOD_SHIFT;
    } else if (value == VK_CONTROL) {
      combo.modifiers |= MOD_CONTROL;
    } else if (value == VK_MENU) {
      combo.modifiers |= MOD_ALT;
    } else {
      combo.key = value;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return combo;
}

std::wstring CutTooltip(const std::wstring& text) {
  if (text.size() <= 127) return text;
  size_t keep = 124;
  // Never split a surrogate pair.
  if (IS_HIGH_SURROGATE(text[keep - 1])) --keep;
  return text.substr(0, keep) + L"...";
}

std::optional<ShortcutSetting> ParseShortcutSetting(const std::wstring& text) {
  size_t equals = text.find(L'=');
  if (equals == std::wstring::npos || equals == 0) return std::nullopt;
  ShortcutSetting setting;
  setting.name = text.substr(0, equals);
  std::wstring keys = text.substr(equals + 1);
  if (keys != L"-1") setting.keys = ParseKeyList(keys);
  return setting;
}

std::optional<Size> LinkWindowSize(const std::string& json, Size current, Size screen) {
  rapidjson::Document doc;
  if (!bounded_json::Parse(json, bounded_json::kSettingBytes, &doc) || !doc.IsObject()) return std::nullopt;
  Size size = current;
  auto member = [&](const char* name, int& value, int cap) {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsInt()) return;  // a missing size stays as it was
    value = it->value.GetInt();
    if (value > cap) value = cap;
  };
  member("width", size.width, screen.width);
  member("height", size.height, screen.height);
  return size;
}

bool IsViewerAddress(const std::wstring& address) {
  auto starts_with_no_case = [&](const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return address.size() >= n && _wcsnicmp(address.c_str(), prefix, n) == 0;
  };
  if (starts_with_no_case(L"http://") || starts_with_no_case(L"https://")) return true;
  return address.size() >= 3 && iswalpha(address[0]) && address[0] < 0x80 && address[1] == L':' &&
         (address[2] == L'\\' || address[2] == L'/');
}

ViewerList BuildViewerList(const std::vector<ViewerItem>& items, int index) {
  ViewerList result;
  int dropped_before = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const ViewerItem& item = items[i];
    // What cannot cross the command line and come out as the same entry: a
    // quote or "*" anywhere, a comma in the address (the viewer reads the
    // text after one as the type), a type ending in a blank (trimmed off the
    // last entry), a zero character.
    auto holds = [](const std::wstring& s, const wchar_t* set) {
      return s.find_first_of(set, 0, wcslen(set) + 1) != std::wstring::npos;  // the terminating zero too
    };
    const bool unfit = !IsViewerAddress(item.address) || holds(item.address, L"\"*,") || holds(item.type, L"\"*") ||
                       (!item.type.empty() && wcschr(L" \t\r\n", item.type.back()));
    if (unfit) {
      ++result.left_out;
      if (static_cast<int>(i) < index) ++dropped_before;
      continue;
    }
    // The type is followed by the closing quote: backslashes before a quote
    // are halved by the command-line split, so they are doubled here.
    size_t backslashes = item.type.size() - (item.type.find_last_not_of(L'\\') + 1);
    result.list += L"\"" + item.address + L"," + item.type + std::wstring(backslashes, L'\\') + L"\"";
  }
  result.index = index - dropped_before;
  return result;
}

std::wstring LauncherCommandLine(const ViewerList& list) {
  return std::wstring(L"0*") + kLauncherPassThrough + L"*" + list.list + L"*" + std::to_wstring(list.index);
}

}  // namespace dispatch
