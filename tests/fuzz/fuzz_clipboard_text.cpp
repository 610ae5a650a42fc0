// The viewer's paste of text formats: "HTML Format" data and its fragment as
// text, and another program's rich-edit XML.
#include "clipboard_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes = fuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    pictra::PathFromRichEdit(bytes, L"C:\\Users\\agent\\");
  } else {
    std::wstring fragment;
    if (pictra::HtmlFormatFragment(bytes, &fragment)) pictra::HtmlFragmentToText(fragment);
    pictra::HtmlFragmentToText(fuzz::Units(data + 1, size - 1));
  }
  return 0;
}
