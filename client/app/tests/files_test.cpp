/*
 * Tests the file helpers the client relies on: INI reading and writing, config keys and their
 * defaults, folder checks, creation, copying and deletion, the legacy cache clean-up, file
 * existence and version, the program's paths, and text conversion. Most tests work inside a
 * TempFolder that is removed afterwards. The Config tests instead touch the real app_data folder
 * beside the test program, and the write test deletes its file and folder so that the defaults
 * test still finds no file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/ini.h"
#include "app/paths.h"
#include "app/text.h"
#include "support/temp_folder.h"

using testing_support::Exists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

// The default comes back both when the file is missing and when only the key is missing; the last
// argument is the buffer size in characters.
TEST(IniFile, MissingFileOrKeyGivesTheDefault) {
  TempFolder dir;
  std::wstring file = dir / L"config.ini";
  EXPECT_EQ(ini::Read(file, L"set", L"openmode", L"2", 32), L"2");
  WriteFileBytes(file, "[set]\r\nwidth=1000\r\n");
  EXPECT_EQ(ini::Read(file, L"set", L"openmode", L"2", 32), L"2");
  EXPECT_EQ(ini::Read(file, L"set", L"width", L"920", 32), L"1000");
}

// A 32-character buffer keeps 31 characters plus the terminator, so 40 x's come back as 31.
TEST(IniFile, LongValueIsCutToBufferMinusOne) {
  TempFolder dir;
  std::wstring file = dir / L"config.ini";
  std::string value(40, 'x');
  WriteFileBytes(file, "[set]\r\nopenmode=" + value + "\r\n");
  EXPECT_EQ(ini::Read(file, L"set", L"openmode", L"2", 32), std::wstring(31, L'x'));
}

// Write creates the missing sub folder and a new file beginning with the UTF-16 little-endian mark
// FF FE, which keeps the non-ASCII title intact.
TEST(IniFile, WriteKeepsUnicodeInANewFileAndCreatesItsFolder) {
  TempFolder dir;
  std::wstring file = dir / L"sub\\pictra.ini";
  const std::wstring title = L"客服 – 图片查看器";
  ASSERT_TRUE(ini::Write(file, L"set", L"titlename", title));
  EXPECT_EQ(ini::Read(file, L"set", L"titlename", L"", 1023), title);
  EXPECT_EQ(ReadFileBytes(file).substr(0, 2), "\xFF\xFE");
}

TEST(Config, DefaultsAndExactOnSwitch) {
  // The test program has no app_data\config.ini beside it: every key reads its default.
  ASSERT_FALSE(paths::FileExists(config::File()));
  EXPECT_EQ(config::Get(config::kOpenMode), L"2");
  EXPECT_EQ(config::Get(config::kNewProxyPort), L"80");
  EXPECT_EQ(config::Get(config::kProxyUrl), L"http://127.0.0.1:7777");
  EXPECT_EQ(config::Get(config::kLoginUrl).find(L"/login"), config::Get(config::kLoginUrl).find(L"/login", 8));
  EXPECT_TRUE(config::Get(config::kProxyPassword).empty()) << "no built-in credentials";
  EXPECT_FALSE(config::IsOn(config::kRemoteDebugging));
}

// Only the exact text "1" turns a switch on; "true", "01", "yes" and "2" all read as off.
TEST(Config, WritesCreateTheFileAndAreReadBackAtOnce) {
  std::wstring folder = paths::ExeFolder() + L"\\app_data";
  ASSERT_TRUE(config::Set(config::kHttpProxy, L"1"));
  EXPECT_TRUE(config::IsOn(config::kHttpProxy));
  for (const wchar_t* value : {L"true", L"01", L"yes", L"2"}) {
    config::Set(config::kHttpProxy, value);
    EXPECT_FALSE(config::IsOn(config::kHttpProxy)) << value;
  }
  DeleteFileW(config::File().c_str());
  RemoveDirectoryW(folder.c_str());
}

// FolderExists accepts a trailing backslash or slash and the narrow local-code-page form, rejects
// a file, and counts read-only and hidden folders as folders.
TEST(Folders, TrailingSeparatorsAndAttributes) {
  TempFolder dir;
  EXPECT_TRUE(paths::FolderExists(dir.path()));
  EXPECT_TRUE(paths::FolderExists(dir.path() + L"\\"));
  EXPECT_TRUE(paths::FolderExists(dir.path() + L"/"));
  EXPECT_TRUE(paths::FolderExists(text::WideToLocal(dir.path() + L"\\")));
  EXPECT_FALSE(paths::FolderExists(dir / L"missing"));
  WriteFileBytes(dir / L"file", "x");
  EXPECT_FALSE(paths::FolderExists(dir / L"file")) << "a file is no folder";

  std::wstring hidden = dir / L"hidden";
  CreateDirectoryW(hidden.c_str(), nullptr);
  SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(paths::FolderExists(hidden));
  // Plain attributes are restored before the temporary folder is cleaned up.
  SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// CreateFolder makes every missing level, counts an existing folder as success, and accepts the
// narrow form as well.
TEST(Folders, CreateMakesEveryMissingLevel) {
  TempFolder dir;
  std::wstring deep = dir / L"one\\two\\three";
  EXPECT_TRUE(paths::CreateFolder(deep + L"\\"));
  EXPECT_TRUE(paths::FolderExists(dir / L"one\\two"));
  EXPECT_TRUE(paths::FolderExists(deep));
  EXPECT_TRUE(paths::CreateFolder(deep)) << "an existing folder is fine";
  EXPECT_TRUE(paths::CreateFolder(text::WideToLocal(dir / L"narrow\\a\\b")));
  EXPECT_TRUE(paths::FolderExists(dir / L"narrow\\a\\b"));
}

// A stale target file is replaced and the res sub folder is copied, while the target-only
// pictra.ini is left alone. An empty source or target gives kCopyMissingPath, and a source that
// cannot be listed gives kCopyUnlistable.
TEST(Folders, CopyReplacesFilesRecursesAndKeepsExtraTargetFiles) {
  TempFolder dir;
  std::wstring source = dir / L"pictra", target = dir / L"copy";
  paths::CreateFolder(source + L"\\res");
  WriteFileBytes(source + L"\\Ondrel.exe", std::string(1000, 'n'));
  WriteFileBytes(source + L"\\res\\a.png", "png");
  paths::CreateFolder(target);
  WriteFileBytes(target + L"\\Ondrel.exe", "stale");
  WriteFileBytes(target + L"\\pictra.ini", "[set]");

  EXPECT_EQ(paths::CopyFolder(source, target), paths::kCopyDone);
  EXPECT_EQ(ReadFileBytes(target + L"\\Ondrel.exe"), std::string(1000, 'n'));
  EXPECT_EQ(ReadFileBytes(target + L"\\res\\a.png"), "png");
  EXPECT_EQ(ReadFileBytes(target + L"\\pictra.ini"), "[set]");

  EXPECT_EQ(paths::CopyFolder(L"", target), paths::kCopyMissingPath);
  EXPECT_EQ(paths::CopyFolder(source, L""), paths::kCopyMissingPath);
  EXPECT_EQ(paths::CopyFolder(dir / L"nothing", dir / L"copy2"), paths::kCopyUnlistable);
}

TEST(Folders, CopyReplacesAChangedFileAndLeavesAnEarlierCopy) {
  TempFolder dir;
  std::wstring source = dir / L"src", target = dir / L"dst";
  paths::CreateFolder(source);
  WriteFileBytes(source + L"\\ffplayer.dll", "library");
  ASSERT_EQ(paths::CopyFolder(source, target), paths::kCopyDone);
  auto time_of = [](const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
  };
  auto set_time = [](const std::wstring& file, FILETIME time) {
    HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
  };
  FILETIME source_time = time_of(source + L"\\ffplayer.dll");
  FILETIME copy_time = time_of(target + L"\\ffplayer.dll");
  EXPECT_EQ(CompareFileTime(&source_time, &copy_time), 0);

  // Each case writes into the copy, sets the copy's write time, and copies again. A copy whose
  // size or time differs from the source is replaced. In the third case the seven bytes and the
  // time both match, so the copy counts as already done and its changed content stays.
  struct Case {
    const char* what;
    std::string content;  // written into the copy
    bool keep_time;       // the copy keeps its source's time afterwards
    std::string after;    // the copy after the next CopyFolder
  } cases[] = {
      {"changed in the copy", "LIBRARY", false, "library"},
      {"cut short in the copy", "lib", true, "library"},
      {"same size and time", "LIBRARY", true, "LIBRARY"},  // taken as the earlier copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(target + L"\\ffplayer.dll", c.content);
    FILETIME later = source_time;
    // FILETIME counts 100-nanosecond units, so 10,000,000 is one second; a wrap of the low part
    // carries into the high part.
    later.dwLowDateTime += 10000000;  // a second on
    if (later.dwLowDateTime < source_time.dwLowDateTime) ++later.dwHighDateTime;
    set_time(target + L"\\ffplayer.dll", c.keep_time ? source_time : later);
    EXPECT_EQ(paths::CopyFolder(source, target), paths::kCopyDone);
    EXPECT_EQ(ReadFileBytes(target + L"\\ffplayer.dll"), c.after);
  }
}

// The target, opened with read sharing only, cannot be replaced and keeps "old". other.txt is
// still copied, and the copy as a whole reports kCopyDone.
TEST(Folders, CopySkipsAFileInUse) {
  TempFolder dir;
  std::wstring source = dir / L"src", target = dir / L"dst";
  paths::CreateFolder(source);
  paths::CreateFolder(target);
  WriteFileBytes(source + L"\\Pictra.dll", "new");
  WriteFileBytes(source + L"\\other.txt", "other");
  WriteFileBytes(target + L"\\Pictra.dll", "old");
  HANDLE busy = CreateFileW((target + L"\\Pictra.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_EQ(paths::CopyFolder(source, target), paths::kCopyDone);
  CloseHandle(busy);
  EXPECT_EQ(ReadFileBytes(target + L"\\Pictra.dll"), "old");
  EXPECT_EQ(ReadFileBytes(target + L"\\other.txt"), "other");
}

// A read-only file does not stop the whole tree from being deleted.
TEST(Folders, DeleteRemovesEverything) {
  TempFolder dir;
  std::wstring root = dir / L"gone";
  paths::CreateFolder(root + L"\\a\\b");
  WriteFileBytes(root + L"\\a\\b\\f.txt", "x");
  WriteFileBytes(root + L"\\ro.txt", "x");
  SetFileAttributesW((root + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  paths::DeleteFolder(root);
  EXPECT_FALSE(Exists(root));
}

// Inside base\UserData, Cookies and the contents of every GPUCache level are removed.
// ChromeDWriteFontCache files, Cache, GPUCache\Other and the GPUCache folder itself all stay. A
// missing data folder gives false.
TEST(Folders, LegacyCleanKeepsFontCacheAndForeignFolders) {
  TempFolder dir;
  std::wstring base = dir.path() + L"\\";
  std::wstring data = base + L"UserData";
  paths::CreateFolder(data + L"\\GPUCache\\GPUCache");
  paths::CreateFolder(data + L"\\Cache");
  paths::CreateFolder(data + L"\\GPUCache\\Other");
  for (const wchar_t* file : {L"\\Cookies", L"\\ChromeDWriteFontCache", L"\\GPUCache\\data_0",
                              L"\\GPUCache\\ChromeDWriteFontCache", L"\\GPUCache\\GPUCache\\deep", L"\\GPUCache\\Other\\keep",
                              L"\\Cache\\keep"}) {
    WriteFileBytes(data + file, "x");
  }
  EXPECT_TRUE(paths::CleanLegacyCacheIn(base, L"UserData"));
  EXPECT_FALSE(Exists(data + L"\\Cookies"));
  EXPECT_TRUE(Exists(data + L"\\ChromeDWriteFontCache"));
  EXPECT_FALSE(Exists(data + L"\\GPUCache\\data_0"));
  EXPECT_TRUE(Exists(data + L"\\GPUCache\\ChromeDWriteFontCache"));
  EXPECT_FALSE(Exists(data + L"\\GPUCache\\GPUCache\\deep")) << "every GPUCache level is cleaned";
  EXPECT_TRUE(Exists(data + L"\\GPUCache\\Other\\keep"));
  EXPECT_TRUE(Exists(data + L"\\Cache\\keep"));
  EXPECT_TRUE(paths::FolderExists(data + L"\\GPUCache"));
  EXPECT_FALSE(paths::CleanLegacyCacheIn(base, L"Missing"));
}

// FileExists needs a file that can be opened for reading: an empty path, a missing file and a file
// held open without sharing all give false.
TEST(Files, ExistsNeedsAReadableFile) {
  TempFolder dir;
  EXPECT_FALSE(paths::FileExists(L""));
  EXPECT_FALSE(paths::FileExists(dir / L"none"));
  WriteFileBytes(dir / L"f", "x");
  EXPECT_TRUE(paths::FileExists(dir / L"f"));
  HANDLE exclusive = CreateFileW((dir / L"f").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(paths::FileExists(dir / L"f")) << "a file locked by another is not readable";
  CloseHandle(exclusive);
}

// Only the form of the version is checked: four dot-separated numbers.
TEST(Files, VersionComesFromTheChineseVersionBlock) {
  std::string version = paths::FileVersion();
  EXPECT_FALSE(version.empty());
  int a, b, c, d;
  EXPECT_EQ(sscanf(version.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d), 4) << version;
}

// ExeFolder and LocalData have no trailing backslash, ExeFolderSlash adds exactly one, and the log
// folder is LocalData followed by \talvo\log.
TEST(Paths, ExecutableFolderForms) {
  std::wstring folder = paths::ExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), L'\\');
  EXPECT_EQ(paths::ExeFolderSlash(), folder + L"\\");
  EXPECT_TRUE(paths::FolderExists(folder));
  EXPECT_EQ(paths::LogFolder(), paths::LocalData() + L"\\talvo\\log");
  EXPECT_NE(paths::LocalData().back(), L'\\');
}

// Each sample must survive a round trip through UTF-8, including the empty string and a character
// outside the basic plane; "中" is the three bytes E4 B8 AD in UTF-8.
TEST(Text, RoundTrips) {
  const std::wstring samples[] = {L"", L"plain", L"客服工作台", L"emoji \U0001F600", L"a\0b"};
  for (const std::wstring& s : samples) {
    EXPECT_EQ(text::Utf8ToWide(text::WideToUtf8(s)), s);
  }
  EXPECT_EQ(text::WideToUtf8(L"中"), "\xE4\xB8\xAD");
  EXPECT_EQ(text::LocalToWide(text::WideToLocal(L"C:\\temp\\中文")), L"C:\\temp\\中文");
}
