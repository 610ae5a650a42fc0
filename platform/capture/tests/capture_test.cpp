// The screen-capture component as the client loads it, driven with real mouse
// and key input from the X server: a region dragged over a known picture
// and confirmed ends in a JPEG file and a clipboard bitmap of exactly that
// region; a cancel leaves both alone; one capture at a time, each reported
// once from the component's own thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <functional>
#include <string>

#include "support/clipboard.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/x_input.h"

namespace {

using testing_support::ClipboardPicture;
using testing_support::ClipboardText;
using testing_support::ReadClipboardPicture;
using testing_support::XdoTool;

using Completion = void (*)(int);
using StartFn = int (*)(const char*, Completion, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                        INT_PTR);
using InitParamFn = int (*)(int, INT_PTR);

std::atomic<int> g_calls{0};
std::atomic<int> g_result{-1};
std::atomic<DWORD> g_thread{0};

void Done(int result) {
  g_result = result;
  g_thread = GetCurrentThreadId();
  ++g_calls;
}

// The picture under the capture: red on the left, blue from x = 300 on
// (screen coordinates), at 100,100 - 500,400.
constexpr COLORREF kLeft = RGB(200, 30, 30), kRight = RGB(30, 40, 210);

LRESULT CALLBACK PatternProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    HBRUSH left = CreateSolidBrush(kLeft), right = CreateSolidBrush(kRight);
    RECT l = {0, 0, 200, 300}, r = {200, 0, 400, 300};
    FillRect(dc, &l, left);
    FillRect(dc, &r, right);
    DeleteObject(left);
    DeleteObject(right);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Pump(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  } while (GetTickCount64() < end);
}

bool WaitFor(const std::function<bool()>& done, DWORD timeout_ms = 15000) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Pump(20);
  }
  return true;
}

HWND Overlay() {
  HWND w = FindWindowW(L"QuollaCaptureOverlay", nullptr);
  return w && IsWindowVisible(w) ? w : nullptr;
}

std::string Ansi(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
  return text;
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class CaptureComponentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::EnsureGdiplus();
    module_ = LoadLibraryW((testing_support::ProgramFolder() + L"..\\bin\\QuollaCapturex64.dll").c_str());
    ASSERT_TRUE(module_);
    start_ = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module_, "StartScreenCapture")));
    init_param_ = reinterpret_cast<InitParamFn>(reinterpret_cast<void*>(GetProcAddress(module_, "InitCaptureParamW")));
    ASSERT_TRUE(start_ && init_param_ && GetProcAddress(module_, "InitScreenCapture"));
    static const std::wstring hint = L"拖动鼠标选择截图区域，双击或按 Enter 完成，Esc 取消";
    init_param_(25, reinterpret_cast<INT_PTR>(hint.c_str()));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = PatternProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CapturePattern";
    RegisterClassW(&wc);
  }

  void SetUp() override {
    pattern_ = CreateWindowExW(0, L"CapturePattern", L"pattern", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    // A click makes it active, as a user's window is when a capture starts.
    ASSERT_TRUE(XdoTool(L"mousemove 480 380 click 1"));
    Pump(100);
    g_calls = 0;
    g_result = -1;
    g_thread = 0;
    ASSERT_TRUE(testing_support::PutClipboardText(L"before the capture"));
  }

  void TearDown() override {
    // A capture left running by a failed check ends here.
    if (HWND overlay = Overlay()) {
      PostMessageW(overlay, WM_CLOSE, 0, 0);
      WaitFor([] { return g_calls > 0; });
    }
    DestroyWindow(pattern_);
  }

  // Starts a capture into path and waits for its overlay.
  void Start(const std::wstring& path) {
    ASSERT_EQ(start_(Ansi(path).c_str(), &Done, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    ASSERT_TRUE(WaitFor([] { return Overlay() != nullptr; }));
    ASSERT_TRUE(testing_support::WaitForXFocus("Screen capture", 15000, [] { Pump(20); }));
  }

  // Drags from (150,150) to (350,300): 200 x 150 pixels, half of them red.
  static void DragRegion() {
    ASSERT_TRUE(XdoTool(L"mousemove 150 150 mousedown 1 mousemove 200 190 mousemove 300 260 mousemove 350 300 "
                        L"mouseup 1"));
  }

  bool WaitForEnd() {
    return WaitFor([] { return g_calls > 0; }) && WaitFor([] { return Overlay() == nullptr; });
  }

  static HMODULE module_;
  static StartFn start_;
  static InitParamFn init_param_;
  HWND pattern_ = nullptr;
  testing_support::TempFolder folder_;
};
HMODULE CaptureComponentTest::module_ = nullptr;
StartFn CaptureComponentTest::start_ = nullptr;
InitParamFn CaptureComponentTest::init_param_ = nullptr;

TEST_F(CaptureComponentTest, AConfirmedRegionBecomesTheJpegAndTheClipboardBitmap) {
  struct {
    const char* how;
    const wchar_t* confirm;  // xdotool commands after the drag
  } cases[] = {
      {"Enter", L"key Return"},
      {"double-click inside", L"mousemove 250 220 click --repeat 2 --delay 60 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case after the first starts afresh, as the first did.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    // Folders that do not exist yet are made for the file.
    std::wstring path = folder_ / (std::wstring(L"capture-") + (c.how[0] == 'E' ? L"enter" : L"dbl")) +
                        L"\\deeper\\1234.jpg";
    Start(path);
    DragRegion();
    if (c.how[0] == 'E') {
      Pump(400);
      testing_support::SaveScreenWhenAsked(L"capture-overlay");
    }
    ASSERT_TRUE(XdoTool(c.confirm));
    ASSERT_TRUE(WaitForEnd());
    Pump(200);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_result, 1);
    EXPECT_NE(g_thread, GetCurrentThreadId());

    ClipboardPicture picture = ReadClipboardPicture();
    ASSERT_TRUE(picture.present);
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 150);
    // The screen as it was, not the dimmed overlay: exact colours.
    EXPECT_EQ(picture.At(5, 5), kLeft);
    EXPECT_EQ(picture.At(195, 145), kRight);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));

    Gdiplus::Bitmap jpeg(path.c_str());
    ASSERT_EQ(jpeg.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(jpeg.GetWidth(), 200u);
    EXPECT_EQ(jpeg.GetHeight(), 150u);
    Gdiplus::Color left, right;
    jpeg.GetPixel(40, 75, &left);
    jpeg.GetPixel(170, 75, &right);
    EXPECT_TRUE(Near(left.ToCOLORREF(), kLeft, 12));
    EXPECT_TRUE(Near(right.ToCOLORREF(), kRight, 12));
  }
}

TEST_F(CaptureComponentTest, EscOrARightClickCancelsAndLeavesFileAndClipboardAlone) {
  struct {
    const char* how;
    const wchar_t* commands;
  } cases[] = {
      {"Esc after a drag", L"key Escape"},
      {"right click", L"click 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case after the first starts afresh, as the first did.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    std::wstring path = folder_ / L"cancelled\\1.jpg";
    Start(path);
    DragRegion();
    ASSERT_TRUE(XdoTool(c.commands));
    ASSERT_TRUE(WaitForEnd());
    Pump(200);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_result, 0);
    EXPECT_FALSE(testing_support::Exists(path));
    EXPECT_EQ(ClipboardText(), L"before the capture");
  }
}

TEST_F(CaptureComponentTest, EscCancelsWhileAnotherWindowHasTheKeyboard) {
  std::wstring path = folder_ / L"1.jpg";
  Start(path);
  // A window that comes back from the minimised state can take the keyboard
  // while the overlay is up.
  ASSERT_TRUE(XdoTool(L"search --name ^pattern$ windowfocus"));
  ASSERT_TRUE(testing_support::WaitForXFocus("pattern", 15000, [] { Pump(20); }));
  ASSERT_TRUE(XdoTool(L"key Escape"));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(g_result, 0);
  EXPECT_FALSE(testing_support::Exists(path));
}

TEST_F(CaptureComponentTest, OneCaptureAtATime) {
  Start(folder_ / L"first.jpg");
  // A second start while the first runs is refused and never reported.
  EXPECT_EQ(start_("second.jpg", &Done, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_TRUE(XdoTool(L"key Escape"));
  ASSERT_TRUE(WaitForEnd());
  Pump(200);
  EXPECT_EQ(g_calls, 1);
  // Once it ended, the next one starts.
  g_calls = 0;
  Start(folder_ / L"third.jpg");
  ASSERT_TRUE(XdoTool(L"key Escape"));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(g_calls, 1);
}

TEST_F(CaptureComponentTest, UnknownOptionsAreRefused) {
  EXPECT_EQ(init_param_(7, 1), 0);
  EXPECT_EQ(init_param_(99, 1), 0);
  EXPECT_EQ(init_param_(23, 0), 1);  // a text option without a text: none
  EXPECT_EQ(init_param_(1, 2), 1);
}

}  // namespace
