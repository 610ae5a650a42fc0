// The start-up update check against a loopback update server: when the
// wizard is offered, what each answer leads to, the stand-in installer's
// arguments and working folder, and applying a pending update.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <curl/curl.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/loopback_http.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "update/pending_update.h"
#include "update/update_check.h"

using testing_support::Exists;
using testing_support::LoopbackHttp;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using update::PendingUpdate;

namespace {

std::string ReleaseXml(const std::string& version, const std::string& kind) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><release><version>" + version + "</version><kind>" + kind +
         "</kind><package/><notes><line>one</line></notes></release>";
}

// What the installer stand-in wrote, once it has written it.
std::string InstallerRecord(const std::wstring& folder, DWORD wait_ms) {
  std::wstring record = folder + L"\\update-args.txt";
  for (DWORD waited = 0; !Exists(record) && waited < wait_ms; waited += 50) Sleep(50);
  return ReadFileBytes(record);
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

  void SetUp() override {
    CopyFileW((testing_support::ProgramFolder() + L"installer_stub\\Update.exe").c_str(),
              (install_ / L"Update.exe").c_str(), FALSE);
    ASSERT_TRUE(Exists(install_ / L"Update.exe"));
  }
  // A stand-in installer may still be ending (in the folder, its working
  // folder): the folder goes once it has.
  void TearDown() override { RemoveInstaller(); }

  void RemoveInstaller() {
    for (int i = 0; i < 400 && InstallerRuns(); ++i) Sleep(25);
    DeleteFileW((install_ / L"Update.exe").c_str());
  }

  static bool InstallerRuns() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {sizeof entry};
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
      found = _wcsicmp(entry.szExeFile, L"Update.exe") == 0;
    CloseHandle(snapshot);
    return found;
  }

  // A pending update of one file, "pending.txt".
  void LeavePendingUpdate() {
    CreateDirectoryW((install_ / L"temp").c_str(), nullptr);
    CreateDirectoryW((install_ / L"temp\\unzip").c_str(), nullptr);
    install_.Write(L"temp\\unzip\\pending.txt", "new");
  }
  bool PendingApplied() { return ReadFileBytes(install_ / L"pending.txt") == "new" && !Exists(install_ / L"temp"); }

  // Runs the check with a wizard that answers answer and records each kind it was shown for.
  bool RunCheck(const std::string& release_path, const std::wstring& running, UINT answer,
                const std::string& language = "4") {
    update::CheckInputs inputs;
    inputs.install_folder = install_.path();
    inputs.update_url = server_.WideUrl(release_path);
    inputs.running_version = running;
    inputs.language_code = language;
    inputs.wizard = [this, answer](const std::wstring& address, int kind) {
      wizard_kinds_.push_back(kind);
      wizard_address_ = address;
      return answer;
    };
    return update::Check(inputs);
  }

  LoopbackHttp server_;
  TempFolder install_;
  std::vector<int> wizard_kinds_;
  std::wstring wizard_address_;
};

TEST_F(UpdateCheckTest, TheWizardComesOnlyForANewerVersionOfKnownKind) {
  struct Case {
    const char* published;
    const char* kind;
    std::wstring running;
    std::vector<int> wizard;  // the kinds it was shown for
  } cases[] = {
      {"3.5.0.9", "1", L"3.5.0.12", {}},
      {"3.5.0.99", "1", L"3.5.1.0", {}},
      {"2.0.0.1", "1", update::RunningVersion(L"", L"2.0.0.0"), {1}},
      {"2.0.0.1", "2", update::RunningVersion(L"", L"2.0.0.0"), {2}},
      {"2.0.0.0", "1", update::RunningVersion(L"2.1.0.3", L"2.0.0.0"), {}},  // the file's version wins
      {"9.0.0.0", "3", L"2.1.0.3", {}},
      {"9.0.0.0", "", L"2.1.0.3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.published << " kind '" << c.kind << "'");
    server_.Set("/soft/release.xml", LoopbackHttp::Body(ReleaseXml(c.published, c.kind), "text/xml"));
    wizard_kinds_.clear();
    LeavePendingUpdate();
    bool goes_on = RunCheck("/soft", c.running, 0);
    EXPECT_EQ(wizard_kinds_, c.wizard);
    EXPECT_EQ(goes_on, c.wizard != std::vector<int>{2});  // a required update always quits
    EXPECT_TRUE(PendingApplied());
  }
  EXPECT_EQ(wizard_address_, server_.WideUrl("/soft/release.xml"));
}

TEST_F(UpdateCheckTest, NoUsableReleaseFileLetsStartUpGoOn) {
  server_.Set("/late/release.xml", LoopbackHttp::Paced(0, 0));  // the head, then silence
  server_.Set("/text/release.xml", LoopbackHttp::Body("2.0.0.1", "text/plain"));
  server_.Set("/error/release.xml", LoopbackHttp::Body("error", "text/plain"));
  server_.Set("/broken/release.xml", LoopbackHttp::Status(500));
  for (const char* path : {"/late", "/text", "/error", "/broken", "/missing"}) {
    SCOPED_TRACE(path);
    LeavePendingUpdate();
    EXPECT_TRUE(RunCheck(path, L"1.0.0.0", 1));
    EXPECT_TRUE(wizard_kinds_.empty());
    EXPECT_TRUE(PendingApplied());
  }
  EXPECT_EQ(update::FetchRelease(server_.Url("/late/release.xml")), update::kFetchError);
}

TEST_F(UpdateCheckTest, TheReleaseFileFetchedAheadIsWhatTheCheckReadsOnce) {
  const std::string first = ReleaseXml("2.0.0.1", "1"), later = ReleaseXml("9.0.0.0", "1");
  server_.Set("/ahead/release.xml", LoopbackHttp::Body(first, "text/xml"));
  update::FetchAhead(server_.WideUrl("/ahead"));
  // It travels before anyone reads it.
  for (int i = 0; i < 1000 && server_.Requests("/ahead/release.xml") == 0; ++i) Sleep(10);
  ASSERT_EQ(server_.Requests("/ahead/release.xml"), 1);
  server_.Set("/ahead/release.xml", LoopbackHttp::Body(later, "text/xml"));

  update::CheckInputs inputs;
  inputs.install_folder = install_.path();
  inputs.update_url = server_.WideUrl("/ahead");
  inputs.running_version = L"2.0.0.0";
  inputs.wizard = [this](const std::wstring&, int kind) {
    wizard_kinds_.push_back(kind);
    return 0u;
  };
  inputs.fetch = &update::FetchedRelease;
  EXPECT_TRUE(update::Check(inputs));
  EXPECT_EQ(wizard_kinds_, std::vector<int>{1});  // 2.0.0.1 from the file fetched ahead
  EXPECT_EQ(server_.Requests("/ahead/release.xml"), 1);

  // Read once: the next read asks the server again.
  EXPECT_EQ(update::FetchedRelease(server_.Url("/ahead/release.xml")), later);
  EXPECT_EQ(server_.Requests("/ahead/release.xml"), 2);
  // A fetch ahead of another address is not taken for this one.
  update::FetchAhead(server_.WideUrl("/elsewhere"));
  EXPECT_EQ(update::FetchedRelease(server_.Url("/ahead/release.xml")), later);
  EXPECT_EQ(update::FetchedRelease(server_.Url("/elsewhere/release.xml")), update::kFetchError);  // 404
  EXPECT_EQ(server_.Requests("/elsewhere/release.xml"), 1);
}

TEST_F(UpdateCheckTest, WhatEachAnswerToTheWizardLeadsTo) {
  struct Case {
    const char* kind;
    UINT answer;
    bool goes_on;
    bool installer;  // started
    bool applied;    // the pending update
  } cases[] = {
      {"1", 0, true, false, true},    // an optional update declined
      {"1", 1, false, true, false},   // accepted: the client quits doing nothing else
      {"2", 0, false, false, true},   // a required update always quits
      {"2", 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " answer " << c.answer);
    server_.Set("/soft/release.xml", LoopbackHttp::Body(ReleaseXml("9.0.0.0", c.kind), "text/xml"));
    LeavePendingUpdate();
    DeleteFileW((install_ / L"pending.txt").c_str());
    DeleteFileW((install_ / L"update-args.txt").c_str());
    EXPECT_EQ(RunCheck("/soft", L"2.1.0.3", c.answer, "4"), c.goes_on);
    std::string record = InstallerRecord(install_.path(), c.installer ? 20000 : 0);
    EXPECT_EQ(!record.empty(), c.installer);
    EXPECT_EQ(PendingApplied(), c.applied);
    if (record.empty()) continue;
    // The installer beside the program, with the language code, in the installation folder.
    std::string line = record.substr(0, record.find('\n'));
    EXPECT_EQ(line.substr(line.size() - 2), " 4") << line;
    EXPECT_NE(line.find("Update.exe"), std::string::npos) << line;
    std::string folder = record.substr(record.find('\n') + 1);
    std::string install(install_.path().begin(), install_.path().end());
    EXPECT_EQ(_stricmp(folder.c_str(), (install + "\n").c_str()), 0) << folder;
  }

  // Accepted while the installer is missing: nothing to quit for.
  RemoveInstaller();
  LeavePendingUpdate();
  server_.Set("/soft/release.xml", LoopbackHttp::Body(ReleaseXml("9.0.0.0", "1"), "text/xml"));
  EXPECT_TRUE(RunCheck("/soft", L"2.1.0.3", 1));
  EXPECT_TRUE(PendingApplied());
}

class PendingUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* folder : {L"skin", L"temp", L"temp\\unzip", L"temp\\unzip\\skin", L"temp\\unzip\\skin\\new"})
      CreateDirectoryW((install_ / folder).c_str(), nullptr);
    install_.Write(L"skin\\a.png", "old picture");
    install_.Write(L"skin\\b.png", "untouched");
    install_.Write(L"temp\\unzip\\skin\\a.png", std::string(1000, 'p'));  // several chunks
    install_.Write(L"temp\\unzip\\skin\\new\\c.png", "");
    install_.Write(L"temp\\unzip\\lan.json", "{}");
  }
  TempFolder install_;
};

TEST_F(PendingUpdateTest, FilesLandInTheirPlacesAndTempIsRemoved) {
  EXPECT_EQ(update::ApplyPendingUpdate(install_.path()), PendingUpdate::kApplied);
  EXPECT_EQ(ReadFileBytes(install_ / L"skin\\a.png"), std::string(1000, 'p'));
  EXPECT_EQ(ReadFileBytes(install_ / L"skin\\b.png"), "untouched");
  EXPECT_TRUE(Exists(install_ / L"skin\\new\\c.png"));
  EXPECT_EQ(ReadFileBytes(install_ / L"lan.json"), "{}");
  EXPECT_FALSE(Exists(install_ / L"temp"));
  // Nothing pending any more.
  EXPECT_EQ(update::ApplyPendingUpdate(install_.path()), PendingUpdate::kNone);
}

TEST_F(PendingUpdateTest, AFileThatCannotBeReplacedKeepsTempForTheNextStart) {
  HANDLE in_use = CreateFileW((install_ / L"lan.json").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(in_use, INVALID_HANDLE_VALUE);
  EXPECT_EQ(update::ApplyPendingUpdate(install_.path()), PendingUpdate::kKept);
  EXPECT_EQ(ReadFileBytes(install_ / L"skin\\a.png"), std::string(1000, 'p'));  // the others are copied
  EXPECT_EQ(ReadFileBytes(install_ / L"temp\\unzip\\lan.json"), "{}");
  CloseHandle(in_use);

  EXPECT_EQ(update::ApplyPendingUpdate(install_.path()), PendingUpdate::kApplied);
  EXPECT_EQ(ReadFileBytes(install_ / L"lan.json"), "{}");
  EXPECT_FALSE(Exists(install_ / L"temp"));
}

bool IsFolderLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine: the Unix name of a path, and a Unix command run until done()
// holds (Wine hands back no usable handle of a Unix process).
std::wstring UnixName(const std::wstring& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = convert ? convert(path.c_str()) : nullptr;
  std::wstring wide = name ? std::wstring(name, name + strlen(name)) : std::wstring();
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

bool RunUnix(std::wstring command, const std::function<bool()>& done) {
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  for (int i = 0; i < 200 && !done(); ++i) Sleep(25);
  return done();
}

// A link to a folder: the system's own, or under Wine (whose links do not
// show) a Unix symbolic link, which Wine shows as a folder link.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      IsFolderLink(link)) {
    return true;
  }
  std::wstring from = UnixName(target), to = UnixName(link);
  return !from.empty() && !to.empty() &&
         RunUnix(L"/bin/ln -s \"" + from + L"\" \"" + to + L"\"", [&] { return IsFolderLink(link); });
}

// Wine cannot remove a Unix link through the system: its own rm can.
void RemoveFolderLink(const std::wstring& link) {
  if (!IsFolderLink(link) || RemoveDirectoryW(link.c_str())) return;
  std::wstring name = UnixName(link);
  if (!name.empty()) RunUnix(L"/bin/rm \"" + name + L"\"", [&] { return !IsFolderLink(link); });
}

TEST_F(PendingUpdateTest, LinksAreNeitherFollowedNorCopied) {
  TempFolder outside;
  outside.Write(L"private.txt", "keep me");
  std::wstring link = install_ / L"temp\\unzip\\outside";
  ASSERT_TRUE(MakeFolderLink(link, outside.path()));
  update::ApplyPendingUpdate(install_.path());
  EXPECT_EQ(ReadFileBytes(install_ / L"skin\\a.png"), std::string(1000, 'p'));
  EXPECT_FALSE(Exists(install_ / L"outside"));
  // Removing "temp" removes the link at most, never what it points to.
  EXPECT_EQ(ReadFileBytes(outside / L"private.txt"), "keep me");
  RemoveFolderLink(link);
}

TEST_F(PendingUpdateTest, NoUnzipFolderIsNoPendingUpdate) {
  TempFolder other;
  other.Write(L"temp", "a file, not a folder");
  EXPECT_EQ(update::ApplyPendingUpdate(other.path()), PendingUpdate::kNone);
  EXPECT_TRUE(Exists(other / L"temp"));
  TempFolder empty;
  CreateDirectoryW((empty / L"temp").c_str(), nullptr);
  EXPECT_EQ(update::ApplyPendingUpdate(empty.path()), PendingUpdate::kNone);
  EXPECT_TRUE(Exists(empty / L"temp"));
}

}  // namespace
