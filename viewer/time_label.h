// The video time label: position and duration as hours, minutes and seconds,
// each at least two digits ("00:01:05/01:02:05", "100:00:00" for 100 hours).
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>

namespace pictra {

inline std::wstring TimeLabel(uint64_t position_ms, uint64_t duration_ms) {
  const unsigned long long p = position_ms / 1000, d = duration_ms / 1000;
  wchar_t text[96];
  swprintf(text, 96, L"%02llu:%02llu:%02llu/%02llu:%02llu:%02llu", p / 3600, p / 60 % 60, p % 60, d / 3600,
           d / 60 % 60, d % 60);
  return text;
}

}  // namespace pictra
