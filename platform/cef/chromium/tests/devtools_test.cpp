// Chromium started from this program, driven over DevTools, and ended on
// every path: Browser.close, letting go, and this program being killed.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "chromium/net_errors.h"
#include "test_chromium.h"

namespace {

using chromium::DevToolsClient;
using chromium::Json;
using chromium_test::Browser;
using chromium_test::PortClosed;

// This program doubles as a child that starts Chromium, writes the DevTools
// port into a file and waits to be killed.
const bool child_mode = [] {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 3 && wcscmp(argv[1], L"--chromium-child") == 0) {
    static Browser browser;
    std::string error;
    if (!browser.Start(&error)) ExitProcess(2);
    FILE* f = _wfopen(argv[2], L"w");
    fprintf(f, "%u\n", browser.port);
    fclose(f);
    Sleep(INFINITE);
  }
  LocalFree(argv);
  return false;
}();

std::string Evaluate(DevToolsClient& client, const std::string& session, const std::string& expression) {
  DevToolsClient::Answer answer;
  if (!client.Call(session, "Runtime.evaluate",
                   Json().Str("expression", expression).Bool("returnByValue", true).Bool("awaitPromise", true).Done(),
                   &answer))
    return "error: " + answer.error;
  const chromium::JsonValue* result = chromium::Member(answer.result, "result");
  const chromium::JsonValue* value = result ? chromium::Member(*result, "value") : nullptr;
  return value ? chromium::JsonText(*value) : "undefined";
}

TEST(ChromiumProcessTest, AnswersOverDevToolsAndEndsOnBrowserClose) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  DevToolsClient::Answer answer;
  ASSERT_TRUE(browser.client.Call("", "Browser.getVersion", "{}", &answer)) << answer.error;
  EXPECT_NE(chromium::GetString(answer.result, "product").find("Chrome"), std::string::npos);

  std::string session = browser.NewPage("about:blank");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(Evaluate(browser.client, session, "6*7"), "42");
  EXPECT_EQ(Evaluate(browser.client, session, "'\\u4e2d\\u6587'.length"), "2");

  browser.Close();
  EXPECT_TRUE(PortClosed(browser.port, 10000));
  EXPECT_FALSE(browser.client.connected());
}

TEST(ChromiumProcessTest, ReachesNoHostButLoopback) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  std::string session = browser.NewPage("about:blank");
  // A loopback port that nobody listens on.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {
      {"http://example.com/", "net::ERR_NAME_NOT_RESOLVED"},
      {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", "net::ERR_CONNECTION_REFUSED"},
  };
  for (const Case& c : cases) {
    DevToolsClient::Answer answer;
    ASSERT_TRUE(browser.client.Call(session, "Page.navigate", Json().Str("url", c.url).Done(), &answer));
    EXPECT_EQ(chromium::GetString(answer.result, "errorText"), c.error) << c.url;
  }
  browser.Close();
}

TEST(ChromiumProcessTest, WatchdogEndsChromiumWhenLetGo) {
  Browser browser;
  std::string error;
  ASSERT_TRUE(browser.Start(&error)) << error;
  browser.client.Close();
  browser.process.Detach();
  EXPECT_TRUE(PortClosed(browser.port, 20000));
  browser.process.RemoveProfile();
}

TEST(ChromiumProcessTest, WatchdogEndsChromiumWhenTheProgramIsKilled) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring port_file = chromium_test::ProfileRoot() + L"-port.txt";
  DeleteFileW(port_file.c_str());
  std::wstring line = L"\"" + std::wstring(exe) + L"\" --chromium-child \"" + port_file + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  unsigned port = 0;
  for (int i = 0; i < 600 && port == 0; ++i) {
    Sleep(100);
    if (FILE* f = _wfopen(port_file.c_str(), L"r")) {
      if (fscanf(f, "%u", &port) != 1) port = 0;
      fclose(f);
    }
  }
  ASSERT_NE(port, 0u) << "the child did not start Chromium";
  EXPECT_FALSE(PortClosed(static_cast<uint16_t>(port), 0));
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_TRUE(PortClosed(static_cast<uint16_t>(port), 20000));
  DeleteFileW(port_file.c_str());
}

TEST(ChromiumPathTest, FileAddressesCrossBetweenWindowsAndChromium) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"talvo url \x4e2d";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring windows_url = L"file:///" + folder + L"\\page.html";
  std::wstring chromium_url = chromium::ToChromiumUrl(windows_url);
  EXPECT_EQ(chromium_url.compare(0, 8, L"file:///"), 0);
  EXPECT_EQ(chromium_url.find(L'\\'), std::wstring::npos) << chromium::Utf8(chromium_url);
  EXPECT_NE(chromium_url.find(L"talvo%20url%20%E4%B8%AD/page.html"), std::wstring::npos) << chromium::Utf8(chromium_url);
  std::wstring back = chromium::FromChromiumUrl(chromium_url);
  EXPECT_EQ(back.compare(0, 11, L"file:///C:/"), 0) << chromium::Utf8(back);
  EXPECT_NE(back.find(L"/talvo%20url%20%E4%B8%AD/page.html"), std::wstring::npos) << chromium::Utf8(back);
  EXPECT_EQ(chromium::Utf8(chromium::ToChromiumUrl(back)), chromium::Utf8(chromium_url));
  EXPECT_EQ(chromium::Utf8(chromium::FromChromiumUrl(chromium_url + L"?a=1#top")), chromium::Utf8(back + L"?a=1#top"));
  // Addresses that are not Windows files stay as they are.
  for (const wchar_t* url : {L"http://127.0.0.1/x", L"about:blank", L"data:text/html,x"}) {
    EXPECT_EQ(chromium::ToChromiumUrl(url), url);
    EXPECT_EQ(chromium::FromChromiumUrl(url), url);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

namespace {

TEST(NetErrorTest, DevToolsErrorTextsBecomeTheirCodes) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"net::ERR_ABORTED", -3},
      {"net::ERR_CONNECTION_REFUSED", -102},
      {"net::ERR_NAME_NOT_RESOLVED", -105},
      {"net::ERR_UNKNOWN_URL_SCHEME", -302},
      {"net::ERR_CERT_AUTHORITY_INVALID", -202},
      {"net::ERR_TUNNEL_CONNECTION_FAILED", -111},
      {"net::ERR_SOMETHING_CHROMIUM_ADDS_LATER", -2},  // unknown: a plain failure
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(chromium::NetErrorCode(c.text), c.code) << c.text;
}

TEST(NetErrorTest, FetchErrorReasonsBecomeTheirCodes) {
  struct Case {
    const char* reason;
    int code;
  } cases[] = {
      {"ConnectionRefused", -102}, {"NameNotResolved", -105}, {"Aborted", -3},        {"TimedOut", -7},
      {"BlockedByClient", -20},    {"AddressUnreachable", -109}, {"InternetDisconnected", -106}, {"", -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chromium::NetErrorCode(chromium::FetchErrorText(c.reason)), c.code) << c.reason;
}

}  // namespace
