// The numeric codes of Chromium's network errors, from the names that the
// DevTools protocol reports ("net::ERR_CONNECTION_REFUSED" -> -102). Any thread.
#pragma once

#include <string_view>

namespace chromium {

// -2 (ERR_FAILED) for names not in the table; 0 for an empty text.
int NetErrorCode(std::string_view error_text);

}  // namespace chromium
