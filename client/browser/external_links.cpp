/*
 * Decides what may leave the client for another program when a page asks. Scheme pulls out and
 * lower-cases an address's scheme. WithoutAttachments rebuilds a mail link's query without any
 * pair whose name, once read the way a mail program reads it, starts with "attach". AskToOpen
 * shows a Yes/No warning naming the scheme and address and logs the answer. ParameterName and
 * Shown are helpers for the last two.
 */
#include "browser/external_links.h"

#include <cwctype>

#include "app/language.h"
#include "app/log.h"
#include "app/text.h"

namespace external_links {

namespace {

constexpr size_t kShownAddressMax = 300;

// Gives a hex digit's value in either case and -1 for any other character, so a caller can check
// both digits of an escape before decoding.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// A parameter name as the mail program reads it: percent-decoded, lower case.
std::wstring ParameterName(const std::wstring& pair) {
  std::wstring name;
  for (size_t i = 0; i < pair.size() && pair[i] != L'='; ++i) {
    wchar_t c = pair[i];
    // Only a complete "%XX" escape is decoded, so "%4" or "%zz" stays as typed; for example
    // "%41ttach" becomes "A", then "attach".
    if (c == L'%' && i + 2 < pair.size() && HexValue(pair[i + 1]) >= 0 && HexValue(pair[i + 2]) >= 0) {
      c = static_cast<wchar_t>(HexValue(pair[i + 1]) * 16 + HexValue(pair[i + 2]));
      i += 2;
    }
    name += static_cast<wchar_t>(std::towlower(c));
  }
  // Leading and trailing blanks do not make another name for a mail program.
  size_t first = name.find_first_not_of(L" \t"), last = name.find_last_not_of(L" \t");
  // A name of blanks only gives "", which never matches "attach".
  return first == std::wstring::npos ? L"" : name.substr(first, last - first + 1);
}

// The address as a dialog shows it: one line, not endless.
std::wstring Shown(const std::wstring& address) {
  std::wstring shown;
  // Control characters become blanks, so the address cannot add lines to the dialog text or push
  // the question out of view.
  for (wchar_t c : address) shown += c < 0x20 || c == 0x7F ? L' ' : c;
  // Anything past 300 characters is replaced by "...".
  if (shown.size() > kShownAddressMax) shown = shown.substr(0, kShownAddressMax) + L"...";
  return shown;
}

}  // namespace

std::wstring Scheme(const std::wstring& address) {
  size_t colon = address.find(L':');
  // A scheme needs at least one character before the colon, and the first must be a letter; ":x"
  // and "1a:x" give "".
  if (colon == std::wstring::npos || colon == 0 || !std::iswalpha(address[0])) return L"";
  std::wstring scheme;
  for (size_t i = 0; i < colon; ++i) {
    wchar_t c = address[i];
    // Only ASCII letters, digits, "+", "-" and "." may appear, so a non-ASCII letter also means no
    // scheme.
    if (!(std::iswalnum(c) && c < 0x80) && c != L'+' && c != L'-' && c != L'.') return L"";
    scheme += static_cast<wchar_t>(std::towlower(c));
  }
  return scheme;
}

std::wstring WithoutAttachments(const std::wstring& mail_link) {
  size_t query = mail_link.find(L'?');
  if (query == std::wstring::npos) return mail_link;
  std::wstring kept;
  size_t at = query + 1;
  // "<=" visits the empty pair after a trailing "&"; empty pairs are dropped. For example
  // "mailto:a?subject=x&Attach=c:\f&" becomes "mailto:a?subject=x".
  while (at <= mail_link.size()) {
    size_t end = mail_link.find(L'&', at);
    if (end == std::wstring::npos) end = mail_link.size();
    std::wstring pair = mail_link.substr(at, end - at);
    // A prefix compare of six characters also drops "attachment" and similar names; shorter names
    // compare unequal and are kept.
    if (!pair.empty() && ParameterName(pair).compare(0, 6, L"attach") != 0) kept += (kept.empty() ? L"" : L"&") + pair;
    at = end + 1;
  }
  // When every pair was dropped, the "?" goes too.
  return mail_link.substr(0, query) + (kept.empty() ? L"" : L"?" + kept);
}

bool AskToOpen(HWND owner, const std::wstring& address) {
  const std::string& tag = language::LanguageTable::Instance().Tag();
  // An empty tag or any "zh" tag gets the Chinese text; every other tag gets the English one.
  bool chinese = tag.empty() || tag.compare(0, 2, "zh") == 0;
  std::wstring scheme = Scheme(address);
  std::wstring text = chinese ? L"网页要用系统中的其他程序打开一个地址。\n\n协议：" + scheme + L"\n地址：" + Shown(address) +
                                    L"\n\n只有信任这个地址时才打开。要打开吗？"
                              : L"A page wants to open an address with another program of this computer.\n\nScheme: " +
                                    scheme + L"\nAddress: " + Shown(address) +
                                    L"\n\nOpen it only if you trust it. Open it?";
  // The box is owned by the top-level window, so it stays in front of the client; a null owner
  // gives an unowned box.
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  // MB_DEFBUTTON2 makes "No" the default, so pressing Enter refuses.
  bool yes = MessageBoxW(root, text.c_str(), L"Talvo", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  // Only the scheme is logged, not the address.
  CLog::OutPutInfo("external link of scheme " + text::WideToUtf8(scheme) + (yes ? ": opened" : ": refused"));
  return yes;
}

}  // namespace external_links
