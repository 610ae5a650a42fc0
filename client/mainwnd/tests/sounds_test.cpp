// Notification sounds: the default "sound.ini", the map, where names are
// played from, the custom-sound job against a loopback server, and real
// playback of the shipped MP3 and WAV files (Wine's null audio device).
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <curl/curl.h>

#include "app/owned_message.h"
#include "app/paths.h"
#include "mainwnd/sounds.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

using testing_support::Exists;
using testing_support::LoopbackHttp;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// A message-only window that collects UM_SOUNDREADY and timer 3.
class Sink {
 public:
  Sink() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SoundTestSink";
    RegisterClassW(&wc);
    window_ = CreateWindowW(L"SoundTestSink", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~Sink() { DestroyWindow(window_); }
  HWND window() const { return window_; }

  // Waits for one message of the number; false after about 15 s.
  bool WaitFor(UINT number, MSG* out) {
    for (int i = 0; i < 1500; ++i) {
      if (PeekMessageW(out, window_, number, number, PM_REMOVE)) return true;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
  }

 private:
  HWND window_ = nullptr;
};

// Each test starts without "sound.ini" and leaves none behind.
class SoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
  void SetUp() override {
    paths::CreateFolder(paths::TempFolder());
    DeleteFileW(sounds::IniFile().c_str());
  }
  void TearDown() override {
    DeleteFileW(sounds::IniFile().c_str());
    for (const wchar_t* name : {L"ding.wav", L"gone.wav"}) DeleteFileW((paths::TempFolder() + name).c_str());
  }
  Sink sink_;
};

TEST_F(SoundsTest, DefaultFileIsWrittenOnceWithTheDefaultMap) {
  SoundPlayer player(sink_.window());
  player.Load();
  const std::string expected =
      "[sound]\r\n1=newVisitor.mp3\r\n2=newChat.mp3\r\n3=newMsg.mp3\r\n4=newAlarm.mp3\r\n"
      "5=newTransfer.mp3\r\n6=newChat.mp3\r\n7=newMsg.mp3\r\n8=newRemind.mp3";
  std::string written = ReadFileBytes(sounds::IniFile());
  EXPECT_EQ(written.size(), 135u);
  EXPECT_EQ(written, expected);
  std::map<int, std::wstring> defaults = {{1, L"newVisitor.mp3"}, {2, L"newChat.mp3"},  {3, L"newMsg.mp3"},
                                          {4, L"newAlarm.mp3"},   {5, L"newTransfer.mp3"}, {6, L"newChat.mp3"},
                                          {7, L"newMsg.mp3"},     {8, L"newRemind.mp3"}};
  EXPECT_EQ(player.map(), defaults);

  // An existing file is kept as it is.
  WriteFileBytes(sounds::IniFile(), "[sound]\r\n3=ding.wav\r\n");
  EXPECT_FALSE(sounds::WriteDefaultIni(sounds::IniFile()));
  player.Load();
  EXPECT_EQ(player.map(), (std::map<int, std::wstring>{{3, L"ding.wav"}}));
}

TEST_F(SoundsTest, MapTakesLeadingNumbersAndTheFirstEntryOfANumber) {
  TempFolder folder;
  std::wstring file = folder / L"sound.ini";
  WriteFileBytes(file, "[other]\r\n1=x.mp3\r\n[sound]\r\n2=a.mp3\r\n02=b.mp3\r\n7x=c.wav\r\nname=d.mp3\r\n9=\r\n");
  std::map<int, std::wstring> expected = {{2, L"a.mp3"}, {7, L"c.wav"}, {0, L"d.mp3"}, {9, L""}};
  EXPECT_EQ(sounds::LoadMap(file), expected);
  EXPECT_TRUE(sounds::LoadMap(folder / L"missing.ini").empty());
}

TEST_F(SoundsTest, ShippedNamesPlayFromTheSoundFolderOthersFromTemp) {
  std::wstring shipped = paths::ExeFolderSlash() + L"sound\\";
  struct Case {
    const wchar_t* name;
    std::wstring path;
  } cases[] = {
      {L"newChat.mp3", shipped + L"newChat.mp3"},
      {L"newRemind.wav", shipped + L"newRemind.wav"},
      {L"Msg.mp3", shipped + L"Msg.mp3"},  // a part of a shipped name counts as shipped
      {L"", shipped},
      {L"ding.wav", paths::TempFolder() + L"ding.wav"},
      {L"newchat.mp3", paths::TempFolder() + L"newchat.mp3"},  // the test is case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(sounds::PathFor(c.name), c.path) << c.name;
}

TEST_F(SoundsTest, CustomSoundIsFetchedOnceAndSurvivesARestart) {
  LoopbackHttp server;
  std::string wav = ReadFileBytes(paths::ExeFolderSlash() + L"sound\\newMsg.wav");
  ASSERT_FALSE(wav.empty());
  server.Set("/s/ding.wav", LoopbackHttp::Body(wav));
  SoundPlayer player(sink_.window());
  player.Load();

  auto request = [&](const std::string& path, int number) {
    auto r = std::make_unique<SoundInfoRequest>();
    r->address = server.WideUrl(path);
    r->number = number;
    return r;
  };
  // The job runs on its own thread; the map changes only on the UI thread.
  player.StartCustomSound(request("/s/ding.wav", 3));
  MSG msg;
  ASSERT_TRUE(sink_.WaitFor(UM_SOUNDREADY, &msg));
  EXPECT_EQ(player.map().at(3), L"newMsg.mp3");
  player.OnSoundReady(*TakeOwned<SoundReady>(msg.wParam));
  EXPECT_EQ(player.map().at(3), L"ding.wav");
  EXPECT_EQ(ReadFileBytes(paths::TempFolder() + L"ding.wav"), wav);

  // The same file again: no second download.
  sounds::RunCustomSoundJob(sink_.window(), request("/s/ding.wav", 5));
  ASSERT_TRUE(sink_.WaitFor(UM_SOUNDREADY, &msg));
  TakeOwned<SoundReady>(msg.wParam);
  EXPECT_EQ(server.Requests("/s/ding.wav"), 1);

  // A failed download changes no map but is still recorded.
  sounds::RunCustomSoundJob(sink_.window(), request("/s/gone.wav", 6));
  EXPECT_FALSE(PeekMessageW(&msg, sink_.window(), UM_SOUNDREADY, UM_SOUNDREADY, PM_NOREMOVE));
  EXPECT_FALSE(Exists(paths::TempFolder() + L"gone.wav"));

  // A name that would leave the temporary folder is refused outright.
  sounds::RunCustomSoundJob(sink_.window(), request("/s/..\\..\\evil.wav", 12));
  EXPECT_FALSE(PeekMessageW(&msg, sink_.window(), UM_SOUNDREADY, UM_SOUNDREADY, PM_NOREMOVE));
  EXPECT_EQ(server.Requests("/s/..\\..\\evil.wav"), 0);

  // Restart: the file keeps the page's choices and the untouched defaults.
  SoundPlayer restarted(sink_.window());
  restarted.Load();
  EXPECT_EQ(restarted.map().at(3), L"ding.wav");
  EXPECT_EQ(restarted.map().at(5), L"ding.wav");
  EXPECT_EQ(restarted.map().at(6), L"gone.wav");
  EXPECT_EQ(restarted.map().count(12), 0u);
  EXPECT_EQ(restarted.map().at(1), L"newVisitor.mp3");
}

TEST_F(SoundsTest, Mp3ThenWavReallyPlay) {
  ASSERT_GT(waveOutGetNumDevs(), 0u) << "no audio device";
  SoundPlayer player(sink_.window());
  player.Load();
  WriteFileBytes(paths::TempFolder() + L"ding.wav", ReadFileBytes(paths::ExeFolderSlash() + L"sound\\newRemind.wav"));
  player.OnSoundReady({9, L"ding.wav"});

  // Two MP3 sounds in a row: the second replaces the first, which is closed.
  player.Play(1);
  ASSERT_TRUE(player.mp3_open());
  player.Play(2);
  ASSERT_TRUE(player.mp3_open());
  auto status = [&](DWORD item) {
    MCI_STATUS_PARMS parms = {};
    parms.dwItem = item;
    mciSendCommandW(player.mp3_device(), MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
    return parms.dwReturn;
  };
  EXPECT_EQ(status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PLAY));
  EXPECT_GT(status(MCI_STATUS_LENGTH), 500u);  // newChat.mp3 lasts 0.85 s

  // Timer 3 comes after the sound's length and closes the device.
  MSG msg;
  ASSERT_TRUE(sink_.WaitFor(WM_TIMER, &msg));
  EXPECT_EQ(msg.wParam, sounds::kMp3Timer);
  player.OnMp3Timer();
  EXPECT_FALSE(player.mp3_open());

  // A WAV plays asynchronously: while it sounds, a sound that must not
  // interrupt another is refused.
  player.Play(9);
  EXPECT_FALSE(PlaySoundW((paths::ExeFolderSlash() + L"sound\\newMsg.wav").c_str(), nullptr,
                          SND_ASYNC | SND_FILENAME | SND_NODEFAULT | SND_NOSTOP));
  PlaySoundW(nullptr, nullptr, 0);

  // Unmapped numbers and other extensions play nothing.
  player.Play(42);
  player.OnSoundReady({10, L"notes.txt"});
  player.Play(10);
  EXPECT_FALSE(player.mp3_open());
}

}  // namespace
