/*
 * Turns the stored bytes into normalized text and hands that text to TinyXML's UTF-8 parser,
 * provided bounded_xml accepts its size and shape.
 */
#include "services/saved_accounts_text.h"

#include <tinyxml.h>

#include "bounded_xml.h"

namespace saved_accounts {

bool ParseStore(const std::string& bytes, TiXmlDocument* doc) {
  doc->Clear();
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size() && bytes[i]; ++i) {
    if (bytes[i] == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += bytes[i];
    }
  }
  // The bound is checked on the normalized text, after CR LF pairs have shrunk to LF.
  if (!bounded_xml::Fits(text, bounded_xml::kLocalFileBytes)) return false;
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc->Error()) {
    doc->Clear();
    return false;
  }
  return true;
}

}  // namespace saved_accounts
