/*
 * Chooses which log-folder names go into a package, using only string work. ParseKinds turns the
 * page's comma list into kind numbers, DayOf reads a leading date as a day number, and IsOfKind
 * matches a name's ending. Select combines them, walking kinds in list order and names in listing
 * order, keeping names within the date range and dropping case-insensitive duplicates.
 */
#include "services/log_selection.h"

#include <climits>

namespace logpack {
namespace {

// ASCII only; other letters are compared as they are.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool EndsWithNoCase(std::wstring_view name, std::wstring_view suffix) {
  return name.size() >= suffix.size() && SameNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// _wtoi: leading blanks, an optional sign, then digits; anything else ends it.
int IntegerValue(std::wstring_view item) {
  size_t i = 0;
  while (i < item.size() && (item[i] == L' ' || (item[i] >= L'\t' && item[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == L'+' || item[i] == L'-')) negative = item[i++] == L'-';
  long long value = 0;
  for (; i < item.size() && item[i] >= L'0' && item[i] <= L'9'; ++i) {
    value = value * 10 + (item[i] - L'0');
    // Clamped, so "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN instead of
    // overflowing.
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;  // no kind is that large
  }
  return static_cast<int>(negative ? -value : value);
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
long DaysFromCivil(long year, long month, long day) {
  // Counting the year from March puts February 29 at its end; for example 1970-01-01 gives era 4,
  // year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long year_of_era = year - era * 400;
  const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::vector<int> ParseKinds(std::wstring_view kinds) {
  std::vector<int> list;
  bool client_logs = false;
  size_t start = 0;
  // The <= admits a trailing empty item after a final ","; "1,,2" gives 1, 2 and then 5, while
  // "02" gives 2 without 5.
  while (start <= kinds.size()) {
    size_t comma = kinds.find(L',', start);
    std::wstring_view item = kinds.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start);
    if (!item.empty()) {
      list.push_back(IntegerValue(item));
      client_logs = client_logs || item == L"2";
    }
    if (comma == std::wstring_view::npos) break;
    start = comma + 1;
  }
  if (client_logs) list.push_back(5);
  return list;
}

std::optional<long> DayOf(std::wstring_view text) {
  int digits[8];
  int n = 0;
  // A "-" is skipped anywhere, even before the first digit; text after the eighth digit is never
  // read.
  for (size_t i = 0; i < text.size() && n < 8; ++i) {
    if (text[i] == L'-') continue;
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    digits[n++] = text[i] - L'0';
  }
  if (n < 8) return std::nullopt;
  long year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  long month = digits[4] * 10 + digits[5];  // 0 to 99
  long day = digits[6] * 10 + digits[7];    // 0 to 99
  // Roll months and days over into the next ones, as mktime does.
  long month0 = month - 1;
  // Month "00" becomes December of the year before and "13" January of the next; the day is added
  // as an offset, so day "00" is the previous month's last day.
  year += month0 >= 0 ? month0 / 12 : -1;
  month0 = month0 >= 0 ? month0 % 12 : 11;
  return DaysFromCivil(year, month0 + 1, 1) + day - 1;
}

bool IsOfKind(int kind, std::wstring_view name) {
  // Found case-sensitively anywhere in the name.
  const bool debug = name.find(L"_debug") != std::wstring_view::npos;
  switch (kind) {
    case 1:
      return EndsWithNoCase(name, L".dmp");
    case 2:
      return EndsWithNoCase(name, L"_talvo.log") && !debug;
    case 4:
      return EndsWithNoCase(name, L"_debug.log");
    case 5:
      return EndsWithNoCase(name, L".log") && !debug;
    default:
      return false;
  }
}

std::vector<std::wstring> Select(const std::vector<std::wstring>& listing, std::wstring_view start_date,
                                 std::wstring_view end_date, std::wstring_view kinds) {
  std::vector<std::wstring> selected;
  const std::optional<long> first = DayOf(start_date);
  const std::optional<long> last = DayOf(end_date);
  // An unreadable start or end selects nothing at all.
  if (!first || !last) return selected;
  for (int kind : ParseKinds(kinds)) {
    for (const std::wstring& name : listing) {
      if (!IsOfKind(kind, name)) continue;
      const std::optional<long> day = DayOf(name);
      // Both ends count; a start after the end selects nothing.
      if (!day || *day < *first || *day > *last) continue;
      bool stored = false;
      // Linear, case-insensitive check, so a name chosen by kind 2 is not added again by kind 5.
      for (const std::wstring& s : selected) stored = stored || SameNoCase(s, name);
      if (!stored) selected.push_back(name);
    }
  }
  return selected;
}

}  // namespace logpack
