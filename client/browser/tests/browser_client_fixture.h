// The fixture of CBrowserClient's tests: a client whose dispatcher answers
// are recorded, with one browser on a page of the service through the
// scripted engine, and a recording host window. Test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/text.h"
#include "bridge/tests/page_support.h"
#include "browser/browser_client.h"
#include "cef_engine/scripted_engine.h"
#include "host_recorder.h"

namespace browser_client_test {

// Remembers what the dispatcher answered for each bridge message.
class TestClient : public CBrowserClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    bool handled = CBrowserClient::OnProcessMessageReceived(browser, source_process, message);
    answers.push_back(message->GetName().ToString() + (handled ? " handled" : " refused"));
    return handled;
  }
  std::vector<std::string> answers;
};

inline std::wstring W(const std::string& utf8) { return text::Utf8ToWide(utf8); }

class BrowserClientTest : public testing::Test {
 protected:
  void SetUp() override {
    DeleteFileW(config::File().c_str());
    client_ = new TestClient();
    client_->SetHost(host_.window());
    browser_ = page::OpenBrowser(client_.get(), L"https://console.test/login?lang=zh", host_.window());
    ASSERT_TRUE(browser_);
    ASSERT_TRUE(scripted::PumpUntil([&] { return client_->GetBrowser() != nullptr; }));
    scripted::PumpPending();
    host_.Take();
    client_->answers.clear();
  }
  void TearDown() override {
    if (client_->GetBrowser()) client_->GetBrowser()->GetHost()->CloseBrowser(true);
    scripted::PumpUntil([&] { return client_->GetBrowser() == nullptr; });
    DeleteFileW(config::File().c_str());
  }
  // A page call, then whatever was posted has arrived too.
  page::CallResult Call(const std::string& name, const std::vector<CefRefPtr<CefValue>>& args = {}) {
    page::CallResult result = page::Call(browser_, name, args);
    scripted::PumpPending();
    return result;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const HostEvent& e : host_.Take()) out.push_back(Describe(e));
    return out;
  }
  std::vector<std::string> Answers() { return std::exchange(client_->answers, {}); }
  std::vector<scripted::Command> Commands() {
    std::vector<scripted::Command> commands = scripted::Commands(browser_);
    scripted::ClearCommands(browser_);
    return commands;
  }
  int64 MainFrame() { return browser_->GetMainFrame()->GetIdentifier(); }

  HostRecorder host_;
  CefRefPtr<TestClient> client_;
  CefRefPtr<CefBrowser> browser_;
};

inline std::string Hex(UINT message) {
  char text[16];
  snprintf(text, sizeof text, "0x%04X", message);
  return text;
}

}  // namespace browser_client_test
