// Addresses that leave the client for other programs: schemes a browser
// cannot show go out only when the user agrees, never as a program or a
// file, and mail links lose their attachment parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser/external_links.h"
#include "browser_client_fixture.h"

namespace {

using namespace browser_client_test;

// Answers the next message box of the client and keeps its text.
class MessageBoxAnswer {
 public:
  explicit MessageBoxAnswer(int button) {
    worker_ = std::thread([this, button] {
      for (int i = 0; i < 500 && !stop_; ++i, Sleep(20)) {
        HWND box = FindWindowW(L"#32770", L"Talvo");
        if (!box) continue;
        wchar_t text[2048] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 2048);
        text_ = text;
        seen_ = true;
        PostMessageW(box, WM_COMMAND, button, 0);
        return;
      }
    });
  }
  ~MessageBoxAnswer() { Stop(); }
  bool seen() {
    Stop();
    return seen_;
  }
  std::wstring text() {
    Stop();
    return text_;
  }

 private:
  void Stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  std::thread worker_;
  std::atomic<bool> stop_{false};
  bool seen_ = false;
  std::wstring text_;
};

TEST_F(BrowserClientTest, AddressesOfOtherSchemesGoToTheSystemOnlyWhenTheUserAgrees) {
  struct Case {
    const wchar_t* address;
    int button;  // the user's answer, 0 when no question is asked
    bool handed_over;
  } cases[] = {
      {L"ms-test:open?x=1", IDNO, false},
      {L"ms-test:open?x=1", IDYES, true},
      {L"https://news.test/a", 0, true},
      // Never a program or a file, asked or not.
      {L"file:///C:/windows/system32/calc.exe", 0, false},
      {L"C:\\windows\\system32\\calc.exe", 0, false},
  };
  for (const Case& c : cases) {
    MessageBoxAnswer answer(c.button ? c.button : IDYES);
    EXPECT_EQ(scripted::ProtocolExecution(browser_, c.address), c.handed_over) << CefString(c.address).ToString();
    EXPECT_EQ(answer.seen(), c.button != 0) << CefString(c.address).ToString();
    if (c.button) {
      // The question names the scheme and the whole address.
      EXPECT_NE(answer.text().find(L"ms-test\n"), std::wstring::npos) << CefString(answer.text()).ToString();
      EXPECT_NE(answer.text().find(c.address), std::wstring::npos) << CefString(answer.text()).ToString();
    }
  }
}

TEST(MailLinks, AttachmentParametersAreLeftOut) {
  struct Case {
    const wchar_t* link;
    const wchar_t* sent;
  } cases[] = {
      {L"mailto:agent@talvo.test", L"mailto:agent@talvo.test"},
      {L"mailto:agent@talvo.test?subject=Hi&body=x", L"mailto:agent@talvo.test?subject=Hi&body=x"},
      {L"mailto:a@t.test?attach=C:\\secret.txt&subject=Hi", L"mailto:a@t.test?subject=Hi"},
      {L"mailto:a@t.test?subject=Hi&Attachment=%5C%5Chost%5Cshare", L"mailto:a@t.test?subject=Hi"},
      {L"mailto:a@t.test?%61ttach=x", L"mailto:a@t.test"},
      {L"mailto:a@t.test?body=attach%3Dx", L"mailto:a@t.test?body=attach%3Dx"},
  };
  for (const Case& c : cases) EXPECT_EQ(external_links::WithoutAttachments(c.link), c.sent);
}

}  // namespace
