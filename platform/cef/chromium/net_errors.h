// The numeric codes of Chromium's network errors, from the names that the
// DevTools protocol reports ("net::ERR_CONNECTION_REFUSED" -> -102). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace chromium {

// -2 (ERR_FAILED) for names not in the table; 0 for an empty text.
int NetErrorCode(std::string_view error_text);

// The error text of a Fetch domain error reason ("ConnectionRefused" ->
// "net::ERR_CONNECTION_REFUSED"); "net::ERR_FAILED" for an empty reason.
std::string FetchErrorText(std::string_view reason);

}  // namespace chromium
