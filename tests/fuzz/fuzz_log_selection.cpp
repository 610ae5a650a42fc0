// The log package's selection: kinds, dates and names from the page and the
// folder listing. Every name selected is one of the listing, once.
#include <algorithm>
#include <set>

#include "fuzz_support.h"
#include "services/log_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces = fuzz::Pieces(data, size, '\n', 16);
  if (pieces.size() < 3) return 0;
  std::vector<std::wstring> listing;
  for (size_t i = 3; i < pieces.size(); ++i) listing.push_back(fuzz::Latin1(pieces[i]));
  std::vector<std::wstring> chosen =
      logpack::Select(listing, fuzz::Latin1(pieces[0]), fuzz::Latin1(pieces[1]), fuzz::Latin1(pieces[2]));
  std::set<std::wstring> seen;
  for (const std::wstring& name : chosen) {
    FUZZ_CHECK(seen.insert(name).second);
    FUZZ_CHECK(std::find(listing.begin(), listing.end(), name) != listing.end());
    FUZZ_CHECK(logpack::DayOf(name).has_value());
  }
  logpack::ParseKinds(fuzz::Latin1(pieces[2]));
  return 0;
}
