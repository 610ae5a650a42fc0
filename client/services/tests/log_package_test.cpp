// The log package: which files a request selects (kinds, dates,
// exclusions) and the archive built from a log folder, read back with
// minizip's reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <unzip.h>
#include <iowin32.h>

#include "app/text.h"
#include "services/log_package.h"
#include "services/log_selection.h"
#include "support/temp_folder.h"

using testing_support::TempFolder;

namespace {

using Names = std::vector<std::wstring>;

// Names come out grouped by kind in the parsed order and, within a kind, in listing order; a name
// an earlier kind already took is not added again. For example, "2,,4" parses to {2, 4, 5}, so the
// _other.log file picked by kind 5 comes last. Names with no usable date, a reversed range and an
// unparsable start date all select nothing.
TEST(LogSelection, KindsAndDatesSelectTheirFilesOnce) {
  const Names listing = {L"20190501120000.dmp",   L"20190430235959.dmp",   L"2019-05-02_debug.log",
                         L"2019-05-03_debug.log", L"2019-05-01_talvo.log", L"2019-05-01_debug.log",
                         L"2019-05-02_TALVO.LOG", L"2019-05-01.txt",      L"talvo.log",
                         L"123_debug.log",        L"2019-05-01_other.log"};
  const struct {
    const wchar_t* kinds;
    const wchar_t* start;
    const wchar_t* end;
    Names selected;
  } cases[] = {
      {L"1,4", L"2019-05-01", L"2019-05-02",
       {L"20190501120000.dmp", L"2019-05-02_debug.log", L"2019-05-01_debug.log"}},
      {L"5", L"2019-05-01", L"2019-05-01", {L"2019-05-01_talvo.log", L"2019-05-01_other.log"}},
      // Kind 2 brings kind 5 along; a client log both select is stored once.
      {L"2", L"2019-05-01", L"2019-05-01", {L"2019-05-01_talvo.log", L"2019-05-01_other.log"}},
      {L"2,,4", L"2019-05-01", L"2019-05-02",
       {L"2019-05-01_talvo.log", L"2019-05-02_TALVO.LOG", L"2019-05-02_debug.log", L"2019-05-01_debug.log",
        L"2019-05-01_other.log"}},
      {L"1,1", L"2019-04-30", L"2019-05-01", {L"20190501120000.dmp", L"20190430235959.dmp"}},
      {L"3", L"2019-01-01", L"2019-12-31", {}},
      {L"dumps", L"2019-01-01", L"2019-12-31", {}},
      {L"", L"2019-01-01", L"2019-12-31", {}},
      {L"4", L"2019-05-03", L"2019-05-01", {}},  // an empty range
      {L"1,4", L"yesterday", L"2019-05-02", {}},
  };
  for (const auto& c : cases) {
    // The trace reads like "1,4 2019-05-01..2019-05-02", so a failing case is easy to identify.
    SCOPED_TRACE(text::WideToUtf8(std::wstring(c.kinds) + L" " + c.start + L".." + c.end));
    EXPECT_EQ(logpack::Select(listing, c.start, c.end, c.kinds), c.selected);
  }
}

// Pieces are split on commas and empty pieces are skipped. Each piece is read as a leading
// integer: "x" gives 0, "4x" gives 4, and large values clamp to INT_MAX. A 5 is appended once when
// a piece is exactly "2"; " 2" does not bring it.
TEST(LogSelection, KindListsReadLikeThePageWritesThem) {
  const struct {
    const wchar_t* text;
    std::vector<int> kinds;
  } cases[] = {
      {L"2,,4", {2, 4, 5}}, {L"2", {2, 5}},   {L"2,2", {2, 2, 5}}, {L" 2", {2}},   {L"x,4", {0, 4}},
      {L"4x", {4}},         {L",,,", {}},     {L"", {}},          {L"-1", {-1}},  {L"99999999999", {2147483647}},
  };
  for (const auto& c : cases) EXPECT_EQ(logpack::ParseKinds(c.text), c.kinds) << text::WideToUtf8(c.text);
}

// DayOf returns a day number in which consecutive calendar days differ by one. Month 13 and day 0
// roll into the neighbouring year or month instead of being refused. Names without a four-digit
// year, two-digit month and two-digit day in ASCII digits give no value.
TEST(LogSelection, DaysRollOverLikeCalendarDays) {
  const auto day = [](const wchar_t* text) { return logpack::DayOf(text); };
  EXPECT_EQ(*day(L"2019-05-02"), *day(L"2019-05-01") + 1);
  EXPECT_EQ(*day(L"20190501120000.dmp"), *day(L"2019-05-01"));
  EXPECT_EQ(*day(L"2019-03-01"), *day(L"2019-02-28") + 1);
  EXPECT_EQ(*day(L"2020-03-01"), *day(L"2020-02-28") + 2) << "a leap year";
  EXPECT_EQ(*day(L"2019-13-01"), *day(L"2020-01-01")) << "month 13 is next January";
  EXPECT_EQ(*day(L"2019-05-00"), *day(L"2019-04-30")) << "day 0 is the day before the first";
  EXPECT_EQ(*day(L"2019-00-10"), *day(L"2018-12-10"));
  for (const wchar_t* none : {L"talvo.log", L"2019-5-1_talvo.log", L"2019050", L"", L"１２３４０５０１"}) {
    EXPECT_FALSE(day(none).has_value()) << text::WideToUtf8(none);
  }
}

// The entries of an archive: name -> content.
std::map<std::string, std::string> ReadArchive(const std::wstring& path) {
  // Reads every entry into memory and keys it by name. minizip's Win32 wide-character file
  // functions let the wide path open. An archive that cannot be opened gives an empty map.
  std::map<std::string, std::string> entries;
  zlib_filefunc64_def files;
  fill_win32_filefunc64W(&files);
  unzFile zip = unzOpen2_64(path.c_str(), &files);
  if (!zip) return entries;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    // Names longer than 255 bytes would be cut short; the names in these tests are much shorter.
    char name[256];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    // The buffer is sized from the entry's recorded uncompressed size, e.g. 25 + 300000 = 300025
    // bytes for the big log. The resize below trims it to what was read, and a negative error code
    // leaves it empty.
    std::string content(static_cast<size_t>(info.uncompressed_size), '\0');
    unzOpenCurrentFile(zip);
    int read = unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
    unzCloseCurrentFile(zip);
    content.resize(read < 0 ? 0 : read);
    entries[name] += content;  // a second entry of one name would show as doubled content
  }
  unzClose(zip);
  return entries;
}

// Counts the folder entries that match a wildcard; the result is 0 when nothing matches.
int FilesMatching(const TempFolder& folder, const wchar_t* pattern) {
  int n = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder / pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// The held handle shares reading and writing, so Build can still read the file while it is open.
// The archive must hold its current 15 bytes, not the empty file written earlier.
TEST(LogPackage, StoresTheSelectionUnderBareNamesWithTheHeldLogCopied) {
  TempFolder folder;
  const std::string big(300000, 'L');
  folder.Write(L"2019-05-01_talvo.log", "client log of the first\r\n" + big);
  folder.Write(L"2019-05-02_debug.log", "framework log\r\n");
  folder.Write(L"2019-05-03_debug.log", "out of range\r\n");
  folder.Write(L"20190501120000.dmp", std::string("MDMP\x93\xa7", 6));
  folder.Write(L"2019-05-02_talvo.log", "");  // replaced below by the held file
  // Today's log, held open for writing as the running logger does.
  HANDLE held = CreateFileW((folder / L"2019-05-02_talvo.log").c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(held, "being written\r\n", 15, &written, nullptr);

  // "1,2,4" parses to {1, 2, 4, 5}. That picks the dump of 05-01, both talvo logs and the debug
  // log of 05-02; the 05-03 debug log is out of range. The folder is passed with a trailing
  // backslash here and without one in the next test.
  logpack::Package package = logpack::Build(folder.path() + L"\\", L"2019-05-01", L"2019-05-02", L"1,2,4");
  CloseHandle(held);

  ASSERT_TRUE(package.written);
  EXPECT_EQ(package.archive_path, folder / package.archive_name);
  EXPECT_EQ(package.archive_name.substr(package.archive_name.size() - 4), L".zip");
  EXPECT_EQ(package.count, 4) << "files stored, each once";
  // NoLogsFlag is 0 when files were stored and 1 when none were.
  EXPECT_EQ(logpack::NoLogsFlag(package), 0);
  const std::map<std::string, std::string> expected = {
      {"20190501120000.dmp", std::string("MDMP\x93\xa7", 6)},
      {"2019-05-01_talvo.log", "client log of the first\r\n" + big},
      {"2019-05-02_talvo.log", "being written\r\n"},
      {"2019-05-02_debug.log", "framework log\r\n"},
  };
  EXPECT_EQ(ReadArchive(package.archive_path), expected);
  EXPECT_EQ(FilesMatching(folder, L"*_debug.log"), 2) << "the copy of the held log is gone";
}

// No file falls in January 2020, yet Build still writes an archive with no entries and reports
// count 0.
TEST(LogPackage, AnEmptySelectionStillGivesAnArchiveAndTheNoLogsFlag) {
  TempFolder folder;
  folder.Write(L"2019-05-01_talvo.log", "log");
  logpack::Package package = logpack::Build(folder.path(), L"2020-01-01", L"2020-01-31", L"2");
  ASSERT_TRUE(package.written);
  EXPECT_EQ(package.count, 0);
  EXPECT_EQ(logpack::NoLogsFlag(package), 1);
  EXPECT_TRUE(testing_support::Exists(package.archive_path));
  EXPECT_TRUE(ReadArchive(package.archive_path).empty());
}

}  // namespace
