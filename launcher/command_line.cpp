// The launcher's command line and list file as text (launcher.h): no system
// calls, so that it also builds natively for fuzzing.
#include "launcher.h"

#include <cwchar>

#include "basics.h"

namespace ondrel {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring TrimBlanks(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// Gives the program name first, then each argument; a null line gives an empty vector, and an
// empty line gives one empty program name.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> args;
  if (!line) return args;
  const wchar_t* p = line;

  // The program name: quotes group, backslashes are plain characters.
  std::wstring program;
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') program += *p++;
    // Without a closing quote the rest of the line becomes the program name.
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') program += *p++;
  }
  args.push_back(program);

  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring arg;
    bool quoted = false;
    while (*p) {
      size_t backslashes = 0;
      // Backslashes are counted first because a following quote changes them: 2n give n
      // backslashes and the quote toggles quoting, 2n+1 give n and a literal quote, so three
      // backslashes then a quote give one backslash and a quote.
      while (*p == L'\\') {
        ++backslashes;
        ++p;
      }
      if (*p == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2) {
          arg += L'"';
          ++p;
          continue;
        }
        // E.g. "a""b" gives a"b.
        if (quoted && p[1] == L'"') {
          // Two quotes inside a quoted section: one literal quote, still quoted.
          arg += L'"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg.append(backslashes, L'\\');
      // Blanks end an argument only outside quotes; the end of the line ends one even inside an
      // open quote.
      if (!*p || (!quoted && (*p == L' ' || *p == L'\t'))) break;
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

// Skips the program name and joins with single spaces, losing any quoting; e.g. {prog, 1*x, a b}
// gives "1*x a b".
std::wstring JoinArguments(const std::vector<std::wstring>& args) {
  std::wstring joined;
  for (size_t i = 1; i < args.size(); ++i) {
    joined += args[i];
    joined += L' ';
  }
  return TrimBlanks(joined);
}

// wcstol skips leading blanks and stops at the first non-digit: "12x" gives 12, and "x" gives 0.
long ReadNumber(const std::wstring& text) { return wcstol(text.c_str(), nullptr, 10); }

// Strips blanks, then every quote at either end; inner quotes stay, so "  ""a"b""  " gives a"b.
std::wstring TrimFileList(const std::wstring& list) {
  std::wstring trimmed = TrimBlanks(list);
  size_t begin = 0, end = trimmed.size();
  while (begin < end && trimmed[begin] == L'"') ++begin;
  while (end > begin && trimmed[end - 1] == L'"') --end;
  return trimmed.substr(begin, end - begin);
}

std::wstring ListFromFileBytes(const std::string& bytes) {
  constexpr size_t kMaxLine = 299;
  // A leading UTF-8 byte-order mark is skipped.
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string collected;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) {
      // An over-long line ends the list: its first 299 bytes are the last entry.
      collected += line.substr(0, kMaxLine);
      collected += '"';
      break;
    }
    // Empty lines add nothing and each other line is followed by a quote, so the lines a, (empty),
    // b collect as a"b".
    if (!line.empty()) {
      collected += line;
      collected += '"';
    }
    pos = end + 1;
  }
  // Everything from the first zero byte on is dropped.
  size_t zero = collected.find('\0');
  if (zero != std::string::npos) collected.resize(zero);
  return basics::Utf8ToWide(collected);
}

Request ParseRequest(const std::wstring& joined) {
  Request request;
  // Fields are mode, opaque, list and start index, split at '*'; fields past the fourth are
  // ignored. E.g. 0*tok*a.jpg*2 gives the plain list a.jpg, starting at 2.
  std::vector<std::wstring> fields = basics::SplitAt(joined, L'*');
  if (fields.size() < 4) {
    request.exit_code = kExitBadCommand;
    return request;
  }
  // A mode that is no number reads as 0, the plain-list mode.
  long mode = ReadNumber(fields[0]);
  request.opaque = fields[1];
  // Read before the mode is checked, so it is set even when the mode is refused.
  request.start_index = ReadNumber(fields[3]);
  if (mode == 0) {
    request.file_list = fields[2];
  } else if (mode == 1) {
    // Mode 1: the third field is passed to ReadListFile.
    request.file_list = ReadListFile(fields[2]);
  } else {
    request.exit_code = kExitBadCommand;
    return request;
  }
  // Both modes are trimmed alike, so outer blanks and quotes go either way.
  request.file_list = TrimFileList(request.file_list);
  // The other fields stay set; only exit_code marks the missing list.
  if (request.file_list.empty()) request.exit_code = kExitNoFiles;
  return request;
}

}  // namespace ondrel
