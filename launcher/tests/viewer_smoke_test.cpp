// The real Ondrel.exe with the real Pictra.dll: the viewer window opens with
// the configured caption, and closing it ends the launcher with 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/process.h"
#include "support/temp_folder.h"

namespace {

std::wstring BinFolder() { return testing_support::ProgramFolder() + L"..\\bin\\"; }

// A 40×30 24-bit bitmap file.
std::string Bitmap() {
  const int w = 40, h = 30, row = w * 3;
  std::string bytes(54 + row * h, '\0');
  auto put32 = [&bytes](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bytes[26] = 1;
  bytes[28] = 24;
  for (int i = 54; i < static_cast<int>(bytes.size()); i += 3) bytes[i] = static_cast<char>(0xC0);
  return bytes;
}

struct FindViewer {
  DWORD process;
  HWND found = nullptr;
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    auto* me = reinterpret_cast<FindViewer*>(self);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (owner == me->process && wcscmp(cls, L"QuollaImageViwer") == 0 && IsWindowVisible(window)) {
      me->found = window;
      return FALSE;
    }
    return TRUE;
  }
};

TEST(LauncherWithViewer, ShowsTheWindowAndEndsWhenItCloses) {
  testing_support::TempFolder app;
  for (const wchar_t* name : {L"Ondrel.exe", L"Pictra.dll", L"ffplayer.dll", L"failed.png", L"downloading.gif"}) {
    ASSERT_TRUE(CopyFileW((BinFolder() + name).c_str(), (app / name).c_str(), FALSE)) << name;
  }
  // UTF-16 with a byte-order mark, as the client writes it for Chinese text.
  std::wstring ini = L"\xFEFF[set]\r\nshowmode=1\r\ntitlename=会话图片\r\n";
  app.Write(L"pictra.ini", std::string(reinterpret_cast<const char*>(ini.data()), ini.size() * 2));
  const std::wstring picture = app.Write(L"a.bmp", Bitmap());

  testing_support::ChildProcess ondrel;  // ended by its handle if it outlives the test
  ASSERT_TRUE(ondrel.Start(app / L"Ondrel.exe", L"0*X*\"" + picture + L"\"*0"));

  FindViewer finder{ondrel.id()};
  for (int i = 0; i < 300 && !finder.found; ++i) {
    Sleep(100);
    EnumWindows(&FindViewer::Visit, reinterpret_cast<LPARAM>(&finder));
  }
  DWORD code = 1000;
  if (finder.found) {
    wchar_t caption[64] = {};
    GetWindowTextW(finder.found, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"会话图片");
    PostMessageW(finder.found, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ondrel.Wait(30000, &code));
    EXPECT_EQ(code, 0u);
  } else {
    ADD_FAILURE() << "the viewer window did not appear";
  }
}

}  // namespace
