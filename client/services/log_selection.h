// Which files of the log folder go into a log package: the page's list of
// file kinds, the date range and the exclusions. Pure functions over names
// and texts (no system calls), any thread; they also build natively for
// fuzzing.
//
// Kinds: 1 crash dumps ("*.dmp"), 2 the client's logs ("*_talvo.log"),
// 4 debug logs ("*_debug.log"), 5 all logs ("*.log"); kinds 2 and 5 leave
// out names that contain "_debug". Any other kind selects nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logpack {

// The list of kinds: split at ",", empty items dropped, each item's integer
// value (leading digits as _wtoi reads them; not a number: 0). When an item
// is exactly "2", kind 5 is appended once.
std::vector<int> ParseKinds(std::wstring_view kinds);

// The day a text begins with, once every "-" is removed: four digits of
// year, two of month, two of day ("2019-05-01", "20190501120000.dmp"), as a
// day number that grows by one per calendar day (out-of-range months and
// days roll over as mktime does). Nothing when the text does not begin with
// eight digits.
std::optional<long> DayOf(std::wstring_view text);

// True when name is a file of that kind (case-insensitive, as the file
// system compares names), exclusions included.
bool IsOfKind(int kind, std::wstring_view name);

// The names to store, in order: for each kind of the list, the names of the
// listing (in its order) of that kind whose day lies from start to end, both
// included. A name that several kinds select is stored once. Names without
// a day, and everything when start or end is no day, are left out.
std::vector<std::wstring> Select(const std::vector<std::wstring>& listing, std::wstring_view start_date,
                                 std::wstring_view end_date, std::wstring_view kinds);

}  // namespace logpack
