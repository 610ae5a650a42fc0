// The update wizard with real windows against a loopback update server: the
// page of each kind, the version line and release notes filled at the first
// paint, what each button answers, and the whole check with the wizard
// answered by clicks. TALVO_SHOT_DIR names a folder for screenshots.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <curl/curl.h>

#include <functional>

#include "UIlib.h"
#include "app/language.h"
#include "support/loopback_http.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "update/update_check.h"
#include "update/update_wnd.h"

using testing_support::LoopbackHttp;

namespace {

const char kRelease[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><release><version>2.2.0.1</version><kind>1</kind><package/>"
    "<notes><line>会话列表支持按访客来源筛选</line><line>Faster picture viewer</line><line>修复了若干已知问题</line>"
    "</notes></release>";

// Runs the thread's messages (through the kit first) until done or timeout.
bool Pump(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message the kit's own TranslateMessage handles is consumed there and never reaches the
      // standard translate and dispatch.
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    Sleep(10);
  }
  return true;
}

void Shot(const wchar_t* name) {
  // A zero needed size means the variable is unset, so no screenshot is taken and nothing is
  // pumped.
  if (!GetEnvironmentVariableW(L"TALVO_SHOT_DIR", nullptr, 0)) return;
  // 300 ms of messages let the window paint before the screen is saved.
  Pump([] { return false; }, 300);
  testing_support::SaveScreenWhenAsked(name);
}

HWND WizardWindow() { return FindWindowW(L"CUpdateWnd", nullptr); }

DuiLib::CPaintManagerUI* PaintManagerOf(HWND window) {
  // The kit keeps its window object's pointer in GWLP_USERDATA; dynamic_cast gives null for a
  // window that is no WindowImplBase, so the caller gets no manager rather than a wrong cast.
  auto* base = reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  auto* kit = dynamic_cast<DuiLib::WindowImplBase*>(base);
  return kit ? kit->GetPaintManager() : nullptr;
}

DuiLib::CControlUI* ControlOf(HWND window, const wchar_t* name) {
  DuiLib::CPaintManagerUI* manager = PaintManagerOf(window);
  return manager ? manager->FindControl(name) : nullptr;
}

// Clicks the named control in the middle of its position, in client coordinates; the messages are
// sent, not posted, so the wizard has handled the click when this returns.
void Click(HWND window, const wchar_t* name) {
  DuiLib::CControlUI* c = ControlOf(window, name);
  ASSERT_NE(c, nullptr) << name;
  RECT rc = c->GetPos();
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// While a wizard runs modally: once it shows its notes (or its page 1),
// optionally takes a screenshot, then clicks a button.
struct ModalClick {
  static ModalClick* current;
  const wchar_t* button;
  const wchar_t* shot;
  bool clicked = false;

  // Runs as a thread timer inside the wizard's modal loop; it waits until the wizard is ready: on
  // page 1, or on page 0 with at least one note line in the list.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = WizardWindow();
    if (!window || !current || current->clicked) return;
    auto* tab = static_cast<DuiLib::CTabLayoutUI*>(ControlOf(window, L"wizardTab"));
    auto* list = static_cast<DuiLib::CListUI*>(ControlOf(window, L"listview"));
    if (!tab || (tab->GetCurSel() == 0 && (!list || list->GetCount() == 0))) return;
    // Marked and stopped before the screenshot, because Shot pumps messages and could otherwise
    // run Tick again and click twice.
    current->clicked = true;
    KillTimer(nullptr, timer);
    if (current->shot) Shot(current->shot);
    Click(window, current->button);
  }
};
// The answer the next timer tick acts on; tests set it before a modal run and clear it after.
ModalClick* ModalClick::current = nullptr;

class UpdateWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite's setup: curl and GDI+ started once, and the kit's skin read from a zip resource
    // of the test executable.
    curl_global_init(CURL_GLOBAL_ALL);
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
    DuiLib::CPaintManagerUI::SetResourceZip(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(137));
  }

  void SetUp() override {
    language::LanguageTable::Instance().SetLanguage("2");
    // Each test gets a loopback server that answers this path with kRelease; other paths have no
    // body set.
    server_.Set("/soft/release.xml", LoopbackHttp::Body(kRelease, "text/xml"));
  }

  // Runs a wizard modally, answered by a click on button.
  UINT RunAnswered(int kind, const wchar_t* button, const wchar_t* shot = nullptr) {
    // Installs the answer, then Run blocks in its modal loop until Tick has clicked; the timer and
    // the static pointer are cleared only after Run returns.
    ModalClick click{button, shot};
    ModalClick::current = &click;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, &ModalClick::Tick);
    UINT result = UpdateWnd::Run(server_.WideUrl("/soft/release.xml"), kind);
    KillTimer(nullptr, timer);
    ModalClick::current = nullptr;
    EXPECT_TRUE(click.clicked);
    EXPECT_FALSE(WizardWindow());  // ended, and the object with it
    return result;
  }

  static ULONG_PTR gdiplus_;
  LoopbackHttp server_;
};
ULONG_PTR UpdateWizardTest::gdiplus_ = 0;

TEST_F(UpdateWizardTest, AnOptionalUpdateShowsTheVersionLineAndTheReleaseNotes) {
  // The window owns the wizard; DestroyWindow at the end makes it delete itself.
  auto* wizard = new UpdateWnd(server_.WideUrl("/soft/release.xml"), 1);
  HWND window = wizard->Create(nullptr, L"Talvo", 0x10CF0000, 0);
  ASSERT_TRUE(window);
  wizard->CenterWindow();
  auto* list = static_cast<DuiLib::CListUI*>(ControlOf(window, L"listview"));
  // The notes appear only after the first paint has fetched the release file, so the checks wait
  // for them.
  ASSERT_TRUE(Pump([&] { return list->GetCount() > 0; }));
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 300);
  wchar_t title[32];
  GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Talvo");
  EXPECT_EQ(static_cast<DuiLib::CTabLayoutUI*>(ControlOf(window, L"wizardTab"))->GetCurSel(), 0);
  EXPECT_FALSE(list->GetHeader()->IsVisible());
  EXPECT_EQ(std::wstring(ControlOf(window, L"lbl_explain")->GetText()), L"2.2.0.1" + language::Text("10005"));
  // The three lines of kRelease, in order, each kept out of mouse input and at most 25 pixels
  // high.
  ASSERT_EQ(list->GetCount(), 3);
  const wchar_t* notes[] = {L"会话列表支持按访客来源筛选", L"Faster picture viewer", L"修复了若干已知问题"};
  for (int i = 0; i < 3; ++i) {
    DuiLib::CControlUI* line = list->GetItemAt(i);
    EXPECT_EQ(std::wstring(line->GetText()), notes[i]);
    EXPECT_FALSE(line->IsMouseEnabled());
    EXPECT_LE(line->GetHeight(), 25);
  }
  // Only the wizard's own fetch reached the server.
  EXPECT_EQ(server_.Requests("/soft/release.xml"), 1);
  DestroyWindow(window);
}

TEST_F(UpdateWizardTest, EachButtonAnswersTheWizard) {
  // Kind 1 answers 1 through btn_update and 0 through btn_next; kind 2 answers 1 through
  // btn_update1 and 0 through btn_cancel.
  struct Case {
    int kind;
    const wchar_t* button;
    UINT result;
    const wchar_t* shot;
  } cases[] = {
      {1, L"btn_next", 0, L"update-optional"},
      {1, L"btn_update", 1, nullptr},
      {2, L"btn_cancel", 0, L"update-required"},
      {2, L"btn_update1", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.button);
    EXPECT_EQ(RunAnswered(c.kind, c.button, c.shot), c.result);
  }
}

TEST_F(UpdateWizardTest, AnUnreachableServerLeavesTheWizardWithoutNotes) {
  auto* wizard = new UpdateWnd(server_.WideUrl("/elsewhere/release.xml"), 1);
  HWND window = wizard->Create(nullptr, L"Talvo", 0x10CF0000, 0);
  ASSERT_TRUE(window);
  // The request reaches the server but gets no release body; the extra 200 ms give the wizard time
  // to show anything it would.
  ASSERT_TRUE(Pump([&] { return server_.Requests("/elsewhere/release.xml") == 1; }));
  Pump([] { return false; }, 200);
  EXPECT_EQ(static_cast<DuiLib::CListUI*>(ControlOf(window, L"listview"))->GetCount(), 0);
  // With no release file neither the version line nor the list is filled.
  EXPECT_EQ(std::wstring(ControlOf(window, L"lbl_explain")->GetText()), L"");
  DestroyWindow(window);
}

TEST_F(UpdateWizardTest, TheCheckRunsTheWizardAndTheInstaller) {
  // An installer stub copied beside a temporary install folder, so LaunchInstaller finds install
  // folder plus Update.exe.
  testing_support::TempFolder install;
  CopyFileW((testing_support::ProgramFolder() + L"installer_stub\\Update.exe").c_str(),
            (install / L"Update.exe").c_str(), FALSE);
  update::CheckInputs inputs;
  inputs.install_folder = install.path();
  inputs.update_url = server_.WideUrl("/soft");
  inputs.running_version = L"2.1.0.3";
  inputs.language_code = "3";
  inputs.wizard = &UpdateWnd::Run;

  ModalClick decline{L"btn_next", nullptr};
  ModalClick::current = &decline;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, &ModalClick::Tick);
  // Declining the optional update lets start-up go on.
  EXPECT_TRUE(update::Check(inputs));
  EXPECT_TRUE(decline.clicked);

  ModalClick accept{L"btn_update", nullptr};
  ModalClick::current = &accept;
  // The timer may already be stopped by Tick; the id SetTimer returns here is the one the final
  // KillTimer stops.
  timer = SetTimer(nullptr, timer, 100, &ModalClick::Tick);
  // Accepting starts the installer, so Check answers false.
  EXPECT_FALSE(update::Check(inputs));
  EXPECT_TRUE(accept.clicked);
  KillTimer(nullptr, timer);
  ModalClick::current = nullptr;
  std::wstring record = install / L"update-args.txt";
  // Waits up to 400 × 50 ms = 20 s for the record the stub writes, then expects the language code
  // 3 to follow the quoted Update.exe.
  for (int i = 0; i < 400 && !testing_support::Exists(record); ++i) Sleep(50);
  std::string args = testing_support::ReadFileBytes(record);
  EXPECT_NE(args.find("Update.exe\" 3\n"), std::string::npos) << args;
}

}  // namespace
