// Switches, proxies and browser settings.
#include "browser/browser_settings.h"

#include "app/config.h"
#include "app/log.h"
#include "app/text.h"

namespace browser_settings {

void AppendSwitches(CefRefPtr<CefCommandLine> command_line) {
  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
  // Names with their dashes, as the framework is given them; it accepts both forms.
  command_line->AppendSwitchWithValue("--ppapi-flash-version", "32.0.0.192");
  command_line->AppendSwitchWithValue("--ppapi-flash-path", "ppflash/pepflashplayer32_32_0_0_192.dll");
  std::wstring url = config::Get(config::kProxyUrl);
  if (config::IsOn(config::kHttpProxy)) {
    CLog::OutPutInfo("proxy-server: " + text::WideToUtf8(ProxyForLog(url)));
    command_line->AppendSwitchWithValue("proxy-server", url);
  }
}

std::wstring ProxyForLog(const std::wstring& proxy) {
  std::wstring shown;
  for (size_t at = 0; at <= proxy.size();) {
    size_t end = proxy.find(L';', at);
    if (end == std::wstring::npos) end = proxy.size();
    std::wstring entry = proxy.substr(at, end - at);
    size_t scheme = entry.find(L"://"), equals = entry.find(L'=');
    size_t host = scheme != std::wstring::npos ? scheme + 3 : equals != std::wstring::npos ? equals + 1 : 0;
    size_t credentials_end = entry.rfind(L'@');
    if (credentials_end != std::wstring::npos && credentials_end >= host) entry.erase(host, credentials_end + 1 - host);
    shown += (at ? L";" : L"") + entry;
    at = end + 1;
  }
  return shown;
}

CefRefPtr<CefValue> ProxyPreference() {
  if (!config::IsOn(config::kNewProxyUse)) return nullptr;
  CefRefPtr<CefDictionaryValue> proxy = CefDictionaryValue::Create();
  proxy->SetString("mode", "fixed_servers");
  proxy->SetString("server",
                   L"http://" + config::Get(config::kNewProxyAddr) + L":" + config::Get(config::kNewProxyPort));
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(proxy);
  return value;
}

void ApplyRequestContextProxy(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefValue> preference = ProxyPreference();
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  CefRefPtr<CefRequestContext> context = host ? host->GetRequestContext() : nullptr;
  if (!preference || !context) return;
  CefString error;
  if (!context->SetPreference("proxy", preference, error)) {
    CLog::OutPutInfo("proxy preference refused: " + error.ToString());
  }
}

bool AnswerProxyCredentials(bool is_proxy, CefRefPtr<CefAuthCallback> callback) {
  // Origin servers never get the proxy's credentials.
  if (!is_proxy || !callback) return false;
  std::wstring user = config::Get(config::kProxyUsername);
  if (user.empty()) return false;  // none configured: the framework's own handling
  callback->Continue(user, config::Get(config::kProxyPassword));
  return true;
}

CefBrowserSettings MainWindowBrowserSettings() {
  CefBrowserSettings settings = PageWindowBrowserSettings();
  // Alpha 0: the framework's global background colour shows.
  settings.background_color = 0x000000FF;
  return settings;
}

CefBrowserSettings PageWindowBrowserSettings() {
  CefBrowserSettings settings;
  CefString(&settings.default_encoding) = "UTF-8";
  settings.universal_access_from_file_urls = STATE_ENABLED;
  return settings;
}

}  // namespace browser_settings
