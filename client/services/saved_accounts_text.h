// The saved-accounts file's bytes made into TinyXML's document, as TinyXML's
// own file loading does but with the text checked first. Pure; any thread;
// builds natively for fuzzing.
#pragma once

#include <string>

class TiXmlDocument;

namespace saved_accounts {

// The text ends at its first zero byte; CR LF and a lone CR become LF. False,
// and doc cleared, when the text is too large or too deep for TinyXML, cuts a
// character off, or is no XML.
bool ParseStore(const std::string& bytes, TiXmlDocument* doc);

}  // namespace saved_accounts
