// The launcher's reading of its command line, list file and settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher.h"
#include "support/temp_folder.h"

namespace ondrel {
namespace {

using testing_support::TempFolder;

// One raw command line and the argument vector it must split into.
struct SplitCase {
  const wchar_t* line;
  std::vector<std::wstring> args;
};

// The third and fourth cases differ in one way. A doubled quote outside quotes only opens and
// closes, so it adds nothing. Inside quotes, the doubled quote yields one literal quote and the
// run stays quoted.
TEST(LauncherCommandLine, SplitsLikeTheRuntimeStartUpCode) {
  const SplitCase cases[] = {
      {L"Ondrel.exe 0*X*a.jpg*0", {L"Ondrel.exe", L"0*X*a.jpg*0"}},
      {L"\"C:\\Program Files\\Ondrel.exe\" a", {L"C:\\Program Files\\Ondrel.exe", L"a"}},
      {L"p \"0*X*\"a.jpg\"\"b.png\"*0\"", {L"p", L"0*X*a.jpgb.png*0"}},
      {L"p 0*X*\"a.jpg\"\"b.png\"*0", {L"p", L"0*X*a.jpg\"b.png*0"}},
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},      // 2n+1 backslashes: n and a quote
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},  // 2n backslashes: n, the quote toggles
      {L"p a\\b\\\\c", {L"p", L"a\\b\\\\c"}},    // backslashes before other text stay
      {L"p  \t a   b ", {L"p", L"a", L"b"}},
      {L"p \"\"", {L"p", L""}},
      {L"p", {L"p"}},
  };
  // Streaming the line names the failing case in the report.
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  }
}

struct RequestCase {
  const wchar_t* line;
  int exit_code;
  std::wstring opaque;
  std::wstring file_list;
  long start_index;
};

// Runs of spaces split an argument, and joining restores only one space, so "My     Pictures"
// becomes "My Pictures". Fields after the fourth are ignored. The start index follows wcstol: "
// -7z" gives -7 and "abc" gives 0. Modes other than 0 and 1 are bad commands. Three escaped quotes
// make a list that trims to empty, which gives kExitNoFiles.
TEST(LauncherCommandLine, CommandLinesGiveFileListOrExitCode) {
  const RequestCase cases[] = {
      {L"p 0*X*a.jpg*0", kExitShown, L"X", L"a.jpg", 0},
      {L"p 0*X*\"a.jpg\"\"b.png\"*0", kExitShown, L"X", L"a.jpg\"b.png", 0},
      {L"p 0*X*\"a.jpg\"\"b.png\"\"c.mp4,5\"*2", kExitShown, L"X", L"a.jpg\"b.png\"c.mp4,5", 2},
      {L"p 0*X*C:\\My     Pictures\\a.jpg*0", kExitShown, L"X", L"C:\\My Pictures\\a.jpg", 0},
      {L"p   0*key 1*a.jpg*3*extra*more  ", kExitShown, L"key 1", L"a.jpg", 3},
      {L"p 0*X*a.jpg*abc", kExitShown, L"X", L"a.jpg", 0},
      {L"p 0*X*a.jpg* -7z", kExitShown, L"X", L"a.jpg", -7},
      {L"p 0*X* \t\"a.jpg\" *1", kExitShown, L"X", L"a.jpg", 1},
      {L"p 0*X*a.jpg", kExitBadCommand, L"", L"", 0},
      {L"p 2*X*a.jpg*0", kExitBadCommand, L"", L"", 0},
      {L"p -1*X*a.jpg*0", kExitBadCommand, L"", L"", 0},
      {L"p", kExitBadCommand, L"", L"", 0},
      {L"p 0*X**0", kExitNoFiles, L"", L"", 0},
      {L"p 0*X*\\\"\\\"\\\"*0", kExitNoFiles, L"", L"", 0},
      {L"p 1*X*Z:\\no\\such\\list.txt*0", kExitNoFiles, L"", L"", 0},
  };
  for (const RequestCase& c : cases) {
    Request r = ParseRequest(JoinArguments(SplitCommandLine(c.line)));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.line;
    // Only a usable request has its other fields compared.
    if (c.exit_code != kExitShown) continue;
    EXPECT_EQ(r.opaque, c.opaque) << c.line;
    EXPECT_EQ(r.file_list, c.file_list) << c.line;
    EXPECT_EQ(r.start_index, c.start_index) << c.line;
  }
}

// Raw bytes of a list file and the file list they must yield.
struct ListFileCase {
  const char* name;
  std::string bytes;
  std::wstring file_list;  // after the launcher's trimming
};

// A line over 299 bytes keeps its first 299 and also ends the list, so b.jpg after it is lost. An
// embedded zero byte likewise ends the text partway through "b.j". Lines that are empty, or empty
// after a CR, add no entry.
TEST(LauncherListFile, ReadsOneEntryPerNonEmptyLine) {
  // 400 bytes, well past the 299-byte line limit.
  const std::string long_line(400, 'x');
  const ListFileCase cases[] = {
      {"bom", "\xEF\xBB\xBF" "a.jpg\n\nb.mp4,5\n", L"a.jpg\"b.mp4,5"},
      {"no bom", "a.jpg\n\nb.mp4,5\n", L"a.jpg\"b.mp4,5"},
      {"crlf", "\xEF\xBB\xBF" "a.jpg\r\n\r\nb.mp4,5\r\n", L"a.jpg\"b.mp4,5"},
      {"no final line end", "a.jpg\nb.mp4,5", L"a.jpg\"b.mp4,5"},
      {"utf-8 text", "C:\\\xE5\x9B\xBE\\a.jpg\n", L"C:\\\x56FE\\a.jpg"},
      {"long line cut and last", "a.jpg\n" + long_line + "\nb.jpg\n", L"a.jpg\"" + std::wstring(299, L'x')},
      {"299 bytes read whole", std::string(299, 'y') + "\nb.jpg\n", std::wstring(299, L'y') + L"\"b.jpg"},
      {"zero byte ends the text", std::string("a.jpg\nb.j\0pg\nc.jpg\n", 19), L"a.jpg\"b.j"},
      {"only bom", "\xEF\xBB\xBF", L""},
      {"only empty lines", "\n\r\n\n", L""},
      {"two bytes", "ab", L"ab"},
  };
  // One folder serves every case, and each case overwrites list.txt.
  TempFolder folder;
  for (const ListFileCase& c : cases) {
    std::wstring path = folder.Write(L"list.txt", c.bytes);
    // Trimmed as ParseRequest trims, so the expected lists carry no outer quotes.
    EXPECT_EQ(TrimFileList(ReadListFile(path)), c.file_list) << c.name;
    // The same file read through mode 1 must fail with kExitNoFiles exactly when the trimmed list
    // is empty.
    Request r = ParseRequest(L"1*X*" + path + L"*0");
    EXPECT_EQ(r.exit_code, c.file_list.empty() ? kExitNoFiles : kExitShown) << c.name;
  }
}

TEST(LauncherSettings, MissingFileAndKeysGiveDefaults) {
  TempFolder folder;
  std::wstring ini = folder / L"pictra.ini";
  EXPECT_EQ(ReadShowInTaskbar(ini), 1);
  Settings s;
  ReadViewerSettings(ini, s);
  EXPECT_EQ(s.show_mode, 0);
  EXPECT_EQ(s.drag_and_paste, 0);
  EXPECT_EQ(s.save_name, L"");
  EXPECT_EQ(s.title, L"");
  EXPECT_EQ(s.tooltips, L"");

  // A file that exists but lacks the key still gives 1.
  folder.Write(L"pictra.ini", "[set]\r\nshowmode=1\r\n");
  EXPECT_EQ(ReadShowInTaskbar(ini), 1);
}

// A 1500-character title comes back cut to 1022 characters.
TEST(LauncherSettings, ReadsEveryKeyAndCutsLongStrings) {
  TempFolder folder;
  std::string title(1500, 't');
  folder.Write(L"pictra.ini", "[set]\r\nshowintaskbar=0\r\nshowmode=1\r\ncandragandpaste=1\r\n"
                              "savename=QA\r\ntooltips=a;b;c\r\ntitlename=" + title + "\r\n");
  std::wstring ini = folder / L"pictra.ini";
  EXPECT_EQ(ReadShowInTaskbar(ini), 0);
  Settings s;
  ReadViewerSettings(ini, s);
  EXPECT_EQ(s.show_mode, 1);
  EXPECT_EQ(s.drag_and_paste, 1);
  EXPECT_EQ(s.save_name, L"QA");
  EXPECT_EQ(s.tooltips, L"a;b;c");
  EXPECT_EQ(s.title, std::wstring(1022, L't'));
}

}  // namespace
}  // namespace ondrel
