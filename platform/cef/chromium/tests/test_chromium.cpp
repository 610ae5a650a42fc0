#include "test_chromium.h"

#include <winsock2.h>

namespace chromium_test {

std::wstring ProfileRoot() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, n) + L"talvo-chromium-test";
}

bool Browser::Start(std::string* error) {
  chromium::LaunchOptions options;
  options.profile_root = ProfileRoot();
  options.loopback_only = true;
  if (!process.Start(options, error)) return false;
  if (!process.WaitForEndpoint(30000, &port, &path)) {
    *error = "no DevTools endpoint";
    return false;
  }
  return client.Connect(
      port, path,
      [this](const std::string& session, std::string_view method, chromium::JsonValue& params) {
        std::lock_guard<std::mutex> hold(handler_lock_);
        if (on_event_) on_event_(session, method, params);
      },
      nullptr, error);
}

void Browser::SetEventHandler(chromium::DevToolsClient::EventHandler handler) {
  std::lock_guard<std::mutex> hold(handler_lock_);
  on_event_ = std::move(handler);
}

void Browser::Close() {
  chromium::DevToolsClient::Answer answer;
  client.Call("", "Browser.close", "{}", &answer, 5000);
  client.Close();
  PortClosed(port, 10000);
  process.Detach();
  process.RemoveProfile();
}

std::string Browser::NewPage(const std::string& url, std::string* target_id) {
  chromium::DevToolsClient::Answer answer;
  if (!client.Call("", "Target.createTarget", chromium::Json().Str("url", url).Done(), &answer)) return "";
  std::string target = chromium::GetString(answer.result, "targetId");
  if (target_id) *target_id = target;
  if (!client.Call("", "Target.attachToTarget", chromium::Json().Str("targetId", target).Bool("flatten", true).Done(),
                   &answer))
    return "";
  return chromium::GetString(answer.result, "sessionId");
}

bool PortClosed(uint16_t port, unsigned timeout_ms) {
  ULONGLONG end = GetTickCount64() + timeout_ms;
  do {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool refused = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    closesocket(s);
    if (refused) return true;
    Sleep(100);
  } while (GetTickCount64() < end);
  return false;
}

}  // namespace chromium_test
