// The saved-accounts file as the store reads it: whatever the bytes, the
// document is read or refused, and a document read can be walked as the
// store walks it.
#include <tinyxml.h>

#include "fuzz_support.h"
#include "services/saved_accounts_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TiXmlDocument doc;
  if (!saved_accounts::ParseStore(fuzz::Bytes(data, size), &doc)) {
    FUZZ_CHECK(!doc.RootElement());
    return 0;
  }
  const TiXmlElement* root = doc.RootElement();
  if (!root) return 0;
  for (const TiXmlElement* user = root->FirstChildElement("userinfo"); user; user = user->NextSiblingElement("userinfo")) {
    user->Attribute("account");
    user->Attribute("cl");
    for (const TiXmlElement* item = user->FirstChildElement(); item; item = item->NextSiblingElement()) {
      item->Value();
      item->GetText();
    }
  }
  TiXmlPrinter printer;  // the store writes what it read back
  doc.Accept(&printer);
  return 0;
}
