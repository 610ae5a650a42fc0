// The viewer's launch from the bridge dispatcher: which items the viewer is
// given, the launcher's command line they travel on (items come out of the
// launcher's own parsing and the viewer's list reading as they went in), the
// launcher ending, and the viewer's settings file.
#include <gtest/gtest.h>

#include "app/ini.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/tests/page_support.h"
#include "browser/dispatcher.h"
#include "browser_client_fixture.h"
#include "launcher.h"
#include "media_types.h"
#include "support/temp_folder.h"

namespace {

using namespace browser_client_test;
using namespace page::values;

// What the viewer ends up with for a command line given to the launcher: the
// launcher's own split, join and field parsing, then the viewer's list reading.
std::vector<std::wstring> ViewerEntries(const std::wstring& arguments) {
  // The launcher's own quoted path comes first, as in a started process's command line, and the
  // arguments follow after one space.
  std::wstring line = L"\"C:\\Program Files\\pictra\\Ondrel.exe\" " + arguments;
  ondrel::Request request = ondrel::ParseRequest(ondrel::JoinArguments(ondrel::SplitCommandLine(line.c_str())));
  // Any other exit code becomes a single "<exit N>" entry, so a comparison with the expected
  // entries fails and shows the code.
  if (request.exit_code != ondrel::kExitShown) return {L"<exit " + std::to_wstring(request.exit_code) + L">"};
  return pictra::ParseFileList(request.file_list);
}

// The entries the viewer makes of items that reach it unchanged.
std::vector<std::wstring> EntriesOf(const std::vector<dispatch::ViewerItem>& items) {
  std::vector<std::wstring> entries;
  for (const auto& item : items) {
    // Web items get the type marker and their type's extension appended, and other items stay as
    // the bare address; wcstol reads only the leading digits, so a type of "1\" counts as 1 and an
    // empty type as 0.
    std::wstring entry = item.address;
    if (pictra::IsWebItem(entry))
      entry += pictra::kTypeMarker + pictra::ExtensionOfType(static_cast<int>(wcstol(item.type.c_str(), nullptr, 10)));
    entries.push_back(entry);
  }
  return entries;
}

// Each test puts the fake launcher in the real viewer folder, where the dispatcher starts it from,
// and removes the launcher, its output and the settings file afterwards.
class ViewerLaunch : public BrowserClientTest {
 protected:
  void SetUp() override {
    BrowserClientTest::SetUp();
    folder_ = dispatch::ViewerFolder();
    // The folder is removed in TearDown only when this test created it.
    created_folder_ = !paths::FolderExists(folder_);
    paths::CreateFolder(folder_);
    launcher_ = folder_ + L"\\Ondrel.exe";
    ASSERT_TRUE(CopyFileW((paths::ExeFolderSlash() + L"fake_ondrel.exe").c_str(), launcher_.c_str(), FALSE));
    // A file left over from an earlier launch would otherwise be read as this test's.
    DeleteFileW(Launched().c_str());
  }
  void TearDown() override {
    DeleteFileW(launcher_.c_str());
    DeleteFileW(Launched().c_str());
    DeleteFileW((folder_ + L"\\pictra.ini").c_str());
    if (created_folder_) RemoveDirectoryW(folder_.c_str());
    BrowserClientTest::TearDown();
  }
  std::wstring Launched() { return folder_ + L"\\launched.txt"; }
  // The command line the launcher was started with, after its program name.
  std::string LaunchedWith() {
    std::string line;
    // Pumps messages until the file reads non-empty. The fake launcher writes a .part file and
    // then renames it, so a non-empty read holds the whole line.
    scripted::PumpUntil([&] {
      line = testing_support::ReadFileBytes(Launched());
      return !line.empty();
    });
    size_t exe = line.find("Ondrel.exe");
    size_t space = exe == std::string::npos ? std::string::npos : line.find(' ', exe);
    // Everything after the first space that follows the program name. If either is missing, the
    // whole content comes back in angle brackets so the failure message shows it.
    return space == std::string::npos ? "<" + line + ">" : line.substr(space + 1);
  }
  PROCESS_INFORMATION Start(const std::wstring& program) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // --stay keeps the fake launcher running until it is ended.
    std::wstring line = L"\"" + program + L"\" --stay";
    // CreateProcessW may write to its command-line buffer, hence the writable data() of a local
    // string.
    CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    return pi;
  }

  std::wstring folder_, launcher_;
  bool created_folder_ = false;
};

TEST_F(ViewerLaunch, StartsTheLauncherWithTheQuotedList) {
  Call("viewImageAndVideo", {List({Dict({{"url", Str("C:\\a.jpg")}, {"type", Str("1")}})}), Int(0)});
  // The fields are joined by '*': a leading 0, a fixed word, the quoted list and the start index.
  EXPECT_EQ(LaunchedWith(), "0*talvo*\"C:\\a.jpg,1\"*0");

  // Deleted so that the next LaunchedWith waits for the new launch instead of reading this one.
  DeleteFileW(Launched().c_str());
  Call("viewImageAndVideo", {List({Dict({{"url", Str("C:\\My Pictures\\a.jpg")}, {"type", Str("1")}}),
                                   Dict({{"url", Str("https://x.test/b.mp4?x=1&y=2")}, {"type", Str("5")}})}),
                             Int(1)});
  // Items sit back to back, each quoted as address,type; the space in the path and the query's '?'
  // and '&' stay inside the quotes.
  EXPECT_EQ(LaunchedWith(), "0*talvo*\"C:\\My Pictures\\a.jpg,1\"\"https://x.test/b.mp4?x=1&y=2,5\"*1");

  DeleteFileW(Launched().c_str());
  Call("viewImageAndVideo", {List({}), Int(0)});
  // An empty list still starts the launcher, with an empty list field.
  EXPECT_EQ(LaunchedWith(), "0*talvo**0");
}

TEST_F(ViewerLaunch, ItemsThatCannotBeWrittenAreLeftOut) {
  Call("viewImageAndVideo", {List({Dict({{"url", Str("C:\\a\"b.jpg")}, {"type", Str("1")}}),
                                   Dict({{"url", Str("C:\\c*d.jpg")}, {"type", Str("1")}}),
                                   Dict({{"url", Str("\\\\host\\share\\f.jpg")}, {"type", Str("1")}}),
                                   Dict({{"url", Str("C:\\e.jpg")}, {"type", Str("2")}})}),
                             Int(3)});
  // The quote, the '*' and the UNC path are left out, so the start index 3, which named the fourth
  // item, becomes 0 in the written list.
  EXPECT_EQ(LaunchedWith(), "0*talvo*\"C:\\e.jpg,2\"*0") << "the index follows the item it named";
}

TEST_F(ViewerLaunch, EndsOnlyOurOwnRunningLauncher) {
  testing_support::TempFolder elsewhere;
  // The same program in another folder: it differs from ours only by folder, so it shows whether
  // the match goes beyond the file name.
  std::wstring stranger = elsewhere / L"Ondrel.exe";
  ASSERT_TRUE(CopyFileW(launcher_.c_str(), stranger.c_str(), FALSE));
  PROCESS_INFORMATION theirs = Start(stranger);
  PROCESS_INFORMATION ours = Start(launcher_);
  ASSERT_TRUE(theirs.hProcess && ours.hProcess);

  Call("viewImageAndVideo", {List({Dict({{"url", Str("C:\\a.jpg")}, {"type", Str("1")}})}), Int(0)});
  EXPECT_EQ(WaitForSingleObject(ours.hProcess, 20000), WAIT_OBJECT_0) << "our launcher was ended";
  // Starts non-zero so that a failed GetExitCodeProcess cannot pass the check below.
  DWORD code = 1;
  GetExitCodeProcess(ours.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // A zero wait: the other launcher must still be running at this moment.
  EXPECT_EQ(WaitForSingleObject(theirs.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a stranger keeps running";
  // Ending the running launcher does not replace the launch; the new one still gets the list.
  EXPECT_EQ(LaunchedWith(), "0*talvo*\"C:\\a.jpg,1\"*0");

  TerminateProcess(theirs.hProcess, 0);
  WaitForSingleObject(theirs.hProcess, 20000);
  for (PROCESS_INFORMATION* pi : {&theirs, &ours}) {
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
  }
}

TEST_F(ViewerLaunch, ToolSettingsAreWrittenBesideTheLauncher) {
  const std::wstring ini = folder_ + L"\\pictra.ini";
  Call("setImageViewToolConfig", {Dict({{"1", Str("2")}, {"2", Str("保存;旋转")}, {"3", Str("img_")},
                                        {"4", Str("图片查看")}, {"5", Str("1")}})});
  // The keys "1" to "5" land in section [set] as showmode, tooltips, savename, titlename and
  // candragandpaste, unchanged, non-ASCII text included.
  const std::pair<const wchar_t*, const wchar_t*> values[] = {{L"showmode", L"2"}, {L"tooltips", L"保存;旋转"},
                                                              {L"savename", L"img_"}, {L"titlename", L"图片查看"},
                                                              {L"candragandpaste", L"1"}};
  // The default "?" would show a key that was not written at all.
  for (const auto& [key, value] : values) EXPECT_EQ(ini::Read(ini, L"set", key, L"?", 1023), value) << key;

  // An empty dictionary writes values rather than leaving the keys: showmode becomes 0 and
  // titlename empty.
  Call("setImageViewToolConfig", {Dict({})});
  EXPECT_EQ(ini::Read(ini, L"set", L"showmode", L"?", 1023), L"0");
  EXPECT_EQ(ini::Read(ini, L"set", L"titlename", L"?", 1023), L"");
  // Writing the settings sends nothing to the host window.
  EXPECT_TRUE(Events().empty());
}

TEST(ViewerList, QuotedItemsBackToBack) {
  dispatch::ViewerList list = dispatch::BuildViewerList({{L"C:\\a", L"1"}, {L"C:\\b", L"2"}}, 1);
  EXPECT_EQ(list.list, L"\"C:\\a,1\"\"C:\\b,2\"");
  EXPECT_EQ(dispatch::LauncherCommandLine(list), L"0*talvo*\"C:\\a,1\"\"C:\\b,2\"*1");
  dispatch::ViewerList dropped =
      dispatch::BuildViewerList({{L"C:\\a", L"1"}, {L"C:\\b\"", L"2"}, {L"C:\\c", L"x*"}, {L"C:\\d", L"3"}}, 3);
  EXPECT_EQ(dropped.list, L"\"C:\\a,1\"\"C:\\d,3\"");
  EXPECT_EQ(dropped.index, 1);
  EXPECT_EQ(dropped.left_out, 2);
}


TEST_F(ViewerLaunch, ItemsReachTheViewerUnchanged) {
  // A type ending in a backslash would otherwise escape the closing quote and
  // merge the items after it.
  Call("viewImageAndVideo", {List({Dict({{"url", Str("https://x.test/a?id=1")}, {"type", Str("1\\")}}),
                                   Dict({{"url", Str("C:\\My Pictures\\b.png")}, {"type", Str("2\\\\")}}),
                                   Dict({{"url", Str("https://x.test/c d.mp4")}, {"type", Str("5")}})}),
                             Int(2)});
  std::string launched = LaunchedWith();
  // The launched line runs back through the launcher's and the viewer's parsing: web items gain
  // the marker and their extension, and the drive path stays bare.
  std::vector<std::wstring> entries = ViewerEntries(text::Utf8ToWide(launched));
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"https://x.test/a?id=1&vorbexinnerflag=.jpg", L"C:\\My Pictures\\b.png",
                                                L"https://x.test/c d.mp4&vorbexinnerflag=.mp4"}))
      << launched;
  // A first word in program-name position precedes the arguments, as in ViewerEntries, so the
  // start index 2 is read back from the line.
  EXPECT_EQ(ondrel::ParseRequest(ondrel::JoinArguments(ondrel::SplitCommandLine(
                                     (L"x " + text::Utf8ToWide(launched)).c_str())))
                .start_index,
            2);
}

TEST_F(ViewerLaunch, SettingsWithLineBreaksAreRefused) {
  const std::wstring ini = folder_ + L"\\pictra.ini";
  Call("setImageViewToolConfig", {Dict({{"1", Str("1")}, {"2", Str("a;b")}, {"3", Str("img_")}, {"4", Str("Title")},
                                        {"5", Str("0")}})});
  // Line breaks in tooltips and titlename: those two keys keep the first call's values, the other
  // three take the second call's, and no showintaskbar key appears.
  Call("setImageViewToolConfig",
       {Dict({{"1", Str("2")}, {"2", Str("x\r\n[set]\r\nshowintaskbar=0")}, {"3", Str("new_")},
              {"4", Str("T\nshowmode=9")}, {"5", Str("1")}})});
  const std::pair<const wchar_t*, const wchar_t*> values[] = {{L"showmode", L"2"}, {L"tooltips", L"a;b"},
                                                              {L"savename", L"new_"}, {L"titlename", L"Title"},
                                                              {L"candragandpaste", L"1"}, {L"showintaskbar", L"?"}};
  for (const auto& [key, value] : values) EXPECT_EQ(ini::Read(ini, L"set", key, L"?", 1023), value) << key;
}

TEST(ViewerList, OnlyWebAddressesAndDrivePathsAreGiven) {
  // Only http and https in any case, and drive-letter paths with either slash, pass; UNC, device,
  // file:, relative, drive-relative, leading-space and empty addresses do not.
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"http://x.test/a.jpg", true},       {L"HTTPS://x.test/a.jpg", true},
      {L"C:\\a.jpg", true},                 {L"d:/media/a.mp4", true},
      {L"\\\\host\\share\\a.jpg", false},     {L"//host/share/a.jpg", false},
      {L"\\\\?\\UNC\\host\\a.jpg", false},   {L"\\\\?\\C:\\a.jpg", false},
      {L"file://host/share/a.jpg", false},  {L"a.jpg", false},
      {L"C:a.jpg", false},                  {L"\\a.jpg", false},
      {L"ftp://x.test/a.jpg", false},       {L"httpx://x.test/a.jpg", false},
      {L" C:\\a.jpg", false},               {L"", false},
  };
  for (const auto& [address, given] : cases) EXPECT_EQ(dispatch::IsViewerAddress(address), given) << address;
}

TEST(ViewerList, WhatIsWrittenComesBackFromTheLauncherAsItWent) {
  // Backslash runs before the closing quote, spaces, tabs, CR/LF and non-ASCII text in either
  // field must all survive the launcher's splitting and the viewer's reading.
  const std::vector<std::vector<dispatch::ViewerItem>> lists = {
      {{L"C:\\a.jpg", L"1"}},
      {{L"https://x.test/a", L"1\\"}, {L"https://x.test/b", L"9"}},
      {{L"C:\\dir\\", L"\\\\\\"}, {L"C:\\x y\\z.png", L""}, {L"http://x.test/?q=a b\tc", L"10"}},
      {{L"https://x.test/\\\\", L"5"}, {L"C:\\ end \\", L" 2"}},
      {{L"https://x.test/\x56fe", L"\x56fe\\"}, {L"C:\\\r\n", L"\r\n1"}},
  };
  for (const auto& items : lists) {
    dispatch::ViewerList list = dispatch::BuildViewerList(items, 0);
    // Every item here must be written, or the entry comparison below would compare different
    // lists.
    ASSERT_EQ(list.left_out, 0) << list.list;
    EXPECT_EQ(ViewerEntries(dispatch::LauncherCommandLine(list)), EntriesOf(items)) << list.list;
  }
  // Items that could not come back as they went are not written at all.
  const std::vector<dispatch::ViewerItem> unfit = {
      {L"https://x.test/a,b", L"1"}, {L"C:\\a.jpg", L"1 "}, {L"C:\\a.jpg", L"1\t"}, {L"C:\\a\"", L"1"},
      {L"C:\\a.jpg", L"1*"},       {std::wstring(L"C:\\a\0b", 7), L"1"}};
  // The length 7 keeps the NUL and the b after it in the address; each of these items is given
  // alone and must be the single one left out.
  for (const auto& item : unfit) EXPECT_EQ(dispatch::BuildViewerList({item}, 0).left_out, 1) << item.address;
}

}  // namespace
