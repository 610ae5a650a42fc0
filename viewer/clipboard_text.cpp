// Reading the text formats of the clipboard (clipboard_text.h). Only Win32's
// string helpers and a file copy are used, so that it also builds natively
// for fuzzing.
#include "clipboard_text.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>

#include "bounded_xml.h"
#include "tinyxml.h"
#include "util.h"

namespace pictra {

namespace {

// True only for a trailing "\r\n" pair; a lone "\n" does not count, and strings shorter than two
// characters never match.
bool EndsWithLineBreak(const std::wstring& text) {
  return text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again; with `to` empty the search restarts at the same position.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The source of an <img> tag: the quoted value of its src attribute, without
// a leading file:// or file:///.
std::wstring ImageSource(const std::wstring& tag) {
  // Offsets found in the lower-case copy are used on the original tag, so the returned value keeps
  // its case.
  std::wstring lower = ToLower(tag);
  size_t at = 0;
  for (;;) {
    at = lower.find(L"src=\"", at);
    if (at == std::wstring::npos) return std::wstring();
    if (at > 0 && iswspace(lower[at - 1])) break;  // the attribute src, not data-src
    at += 5;
  }
  size_t start = at + 5;
  size_t end = tag.find(L'"', start);
  if (end == std::wstring::npos) return std::wstring();
  std::wstring source = tag.substr(start, end - start);
  if (StartsWithNoCase(source, L"file:///")) {
    source.erase(0, 8);
  } else if (StartsWithNoCase(source, L"file://")) {
    source.erase(0, 7);
  }
  return source;
}

// An exact, case-sensitive comparison; callers pass names that are already lower-cased.
bool IsOneOf(const std::wstring& name, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* n : names) {
    if (name == n) return true;
  }
  return false;
}

bool IsHeading(const std::wstring& name) {
  return name.size() == 2 && name[0] == L'h' && name[1] >= L'1' && name[1] <= L'6';
}

}  // namespace

// Data that bounded_xml::Fits refuses for kClipboardBytes is rejected before parsing, and the root
// name and an Info version of 1001 must match. An element is skipped when it lacks a numeric type
// or a non-empty filepath, or when its type is neither 1 nor 5. Type 1 returns the named path as
// is. Type 5 returns a copy, and when the copy fails the search moves on to the next element.
std::wstring PathFromRichEdit(const std::string& xml, const std::wstring& folder) {
  if (!bounded_xml::Fits(xml, bounded_xml::kClipboardBytes)) return std::wstring();
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return std::wstring();
  TiXmlElement* root = document.RootElement();
  if (!root || root->ValueStr() != "QQRichEditFormat") return std::wstring();
  TiXmlElement* info = root->FirstChildElement("Info");
  int version = 0;
  if (!info || info->QueryIntAttribute("version", &version) != TIXML_SUCCESS || version != 1001) {
    return std::wstring();
  }
  for (TiXmlElement* e = root->FirstChildElement("EditElement"); e; e = e->NextSiblingElement("EditElement")) {
    int type = 0;
    const char* file = e->Attribute("filepath");
    if (e->QueryIntAttribute("type", &type) != TIXML_SUCCESS || !file || !*file) continue;
    std::wstring path = Utf8ToWide(file);
    if (type == 1) return path;
    if (type == 5) {
      // The other program may delete its animated picture; keep a copy.
      std::wstring copy = folder + L"QuollaClipImage.gif";
      // `folder` is joined to the file name directly, so it must end with its separator; an
      // existing copy is overwritten.
      if (CopyFileW(path.c_str(), copy.c_str(), FALSE)) return copy;
    }
  }
  return std::wstring();
}

bool HtmlFormatFragment(const std::string& data, std::wstring* fragment) {
  // The offsets are byte positions in `data` itself. 14 and 12 are the lengths of the two keys,
  // and strtol reads the digits after them, so "StartFragment:0000000105" gives 105; an unparsable
  // value reads as 0.
  size_t start_at = data.find("StartFragment:");
  size_t end_at = data.find("EndFragment:");
  if (start_at == std::string::npos || end_at == std::string::npos) return false;
  long start = strtol(data.c_str() + start_at + 14, nullptr, 10);
  long end = strtol(data.c_str() + end_at + 12, nullptr, 10);
  // end ≤ size together with start ≤ end keeps substr in range; start == end yields an empty
  // fragment and true.
  if (start < 0 || end < start || static_cast<size_t>(end) > data.size()) return false;
  *fragment = Utf8ToWide(data.substr(start, end - start));
  return true;
}

// Walks the fragment once, copying text characters and turning each tag into line breaks, tabs or
// an image path; entities are decoded only at the end.
std::wstring HtmlFragmentToText(const std::wstring& f) {
  std::wstring out;
  std::wstring skipping;  // "script" or "style" while inside one
  size_t i = 0;
  const size_t n = f.size();
  while (i < n) {
    wchar_t c = f[i];
    if (c == L'<') {
      if (f.compare(i, 4, L"<!--") == 0) {
        size_t end = f.find(L"-->", i + 4);
        // An unclosed comment swallows the rest of the fragment.
        i = end == std::wstring::npos ? n : end + 3;
        continue;
      }
      size_t close = f.find(L'>', i);
      // A tag without '>' runs to the end of the fragment and ends the walk.
      std::wstring tag = f.substr(i + 1, close == std::wstring::npos ? std::wstring::npos : close - i - 1);
      i = close == std::wstring::npos ? n : close + 1;
      bool closing = !tag.empty() && tag[0] == L'/';
      size_t name_start = closing ? 1 : 0;
      size_t name_end = name_start;
      while (name_end < tag.size() && !iswspace(tag[name_end]) && tag[name_end] != L'/') ++name_end;
      // The name is cut to 12 characters, which is enough for every name compared below; the
      // longest, "blockquote", has 10.
      std::wstring name = ToLower(tag.substr(name_start, std::min<size_t>(name_end - name_start, 12)));

      // Inside script or style everything, tags included, is dropped until the matching closing
      // tag.
      if (!skipping.empty()) {
        if (closing && name == skipping) skipping.clear();
        continue;
      }
      if (!closing) {
        if (name == L"script" || name == L"style") {
          skipping = name;
        } else if (name == L"br") {
          out += L"\r\n";
        } else if (name == L"img") {
          out += ImageSource(tag);
        } else if (name == L"p" || IsHeading(name) ||
                   IsOneOf(name, {L"ul", L"ol", L"menu", L"dl", L"dir", L"table", L"address", L"blockquote"})) {
          // An opening block tag starts a new line unless the output is shorter than two
          // characters or already ends with a break.
          if (out.size() >= 2 && !EndsWithLineBreak(out)) out += L"\r\n";
        }
      } else if (name == L"p" || IsHeading(name)) {
        // A closing p or heading leaves a blank line: "ab" becomes "ab\r\n\r\n", while output that
        // already ends in a break gets one more.
        if (out.size() >= 2) out += EndsWithLineBreak(out) ? L"\r\n" : L"\r\n\r\n";
      } else if (name == L"tr") {
        out += L"\r\n";
      } else if (name == L"th" || name == L"td") {
        out += L'\t';
      } else if (IsOneOf(name, {L"div", L"li", L"dt", L"dd", L"legend", L"caption", L"address", L"blockquote"})) {
        if (out.size() >= 2 && !EndsWithLineBreak(out)) out += L"\r\n";
      }
      continue;
    }
    ++i;
    // Raw tabs and line breaks in the source are dropped, so the line structure comes only from
    // tags.
    if (!skipping.empty() || c == L'\t' || c == L'\n' || c == L'\r') continue;
    if (c == L'/') {
      out += L"//";
    } else {
      out += c;
    }
  }
  ReplaceAll(out, L"&#39;", L"'");
  ReplaceAll(out, L"&quot;", L"\"");
  ReplaceAll(out, L"&lt;", L"<");
  ReplaceAll(out, L"&gt;", L">");
  ReplaceAll(out, L"&nbsp;", L" ");
  // &amp; is decoded last so that "&amp;lt;" ends as "&lt;" rather than "<".
  ReplaceAll(out, L"&amp;", L"&");
  return out;
}

}  // namespace pictra
