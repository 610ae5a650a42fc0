// The answer of a native call carried in a response header. Pure; any
// thread; builds natively for fuzzing.
#pragma once

#include <string>

namespace chromium {

// JSON text with everything outside printable ASCII written as \u escapes,
// fit for a header value. Our JSON has such bytes only inside its strings
// (control characters are escaped already), where the escapes mean the same.
// False for text that is not UTF-8.
bool HeaderSafeJson(const std::string& json, std::string* out);

}  // namespace chromium
