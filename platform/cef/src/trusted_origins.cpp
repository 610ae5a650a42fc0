/*
 * Keeps the process-wide list of trusted origin keys and turns addresses into those keys.
 * OriginKey reduces an http, https or file address to one canonical string, or to an empty string
 * when the address cannot be trusted. TrustOrigin stores that key through TrustedOrigins and, when
 * a browser process exists, has its UI thread send the list out. The list is one mutex-guarded
 * vector shared by every TrustedOrigins call, so the instance from Get holds no state of its own.
 */
#include "src/trusted_origins.h"

#include <algorithm>
#include <mutex>

#include "cef_engine/engine.h"
#include "src/browser_process.h"
#include "src/debug_log.h"

namespace cef_impl {

namespace {

// One lock guards every read and write of g_keys.
std::mutex g_lock;
// Never freed, so the list stays usable during static destruction. Lookups are linear searches.
std::vector<std::string>* g_keys = new std::vector<std::string>();  // few: a plain list

// Returns -1 for a non-hex character, so callers can test both digits before decoding.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Changes ASCII letters only; bytes above 127, such as those in UTF-8 text, are unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

TrustedOrigins& TrustedOrigins::Get() {
  static TrustedOrigins origins;
  return origins;
}

bool TrustedOrigins::Add(const std::string& key) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Empty keys, which OriginKey returns for untrusted addresses, are refused. So are duplicates,
  // which keeps each key in the list once.
  if (key.empty() || std::find(g_keys->begin(), g_keys->end(), key) != g_keys->end()) return false;
  g_keys->push_back(key);
  return true;
}

void TrustedOrigins::Replace(std::vector<std::string> keys) {
  std::lock_guard<std::mutex> hold(g_lock);
  *g_keys = std::move(keys);
}

bool TrustedOrigins::Contains(const std::string& key) const {
  if (key.empty()) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  return std::find(g_keys->begin(), g_keys->end(), key) != g_keys->end();
}

std::vector<std::string> TrustedOrigins::All() const {
  std::lock_guard<std::mutex> hold(g_lock);
  // The copy is made under the lock, so callers get a consistent list.
  return *g_keys;
}

}  // namespace cef_impl

namespace cef_engine {

std::string OriginKey(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos) return "";
  std::string scheme = cef_impl::Lower(std::string(address.substr(0, colon)));
  std::string_view rest = address.substr(colon + 1);
  if (scheme == "file") {
    // A file is trusted by itself: its folder may hold anything else.
    if (rest.substr(0, 2) != "//") return "";
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("?#");
    std::string path;
    for (size_t i = 0; i < rest.size() && i < end; ++i) {
      char c = rest[i];
      if (c == '%' && i + 2 < rest.size() && cef_impl::HexValue(rest[i + 1]) >= 0 && cef_impl::HexValue(rest[i + 2]) >= 0) {
        c = static_cast<char>(cef_impl::HexValue(rest[i + 1]) * 16 + cef_impl::HexValue(rest[i + 2]));
        i += 2;
      }
      path += c == '\\' ? '/' : c;
    }
    // Windows paths: one case, one spelling of the local host.
    if (path.compare(0, 10, "localhost/") == 0) path.erase(0, 9);
    if (path.empty() || path[0] != '/') return "";
    return "file://" + cef_impl::Lower(path);
  }
  if (scheme != "http" && scheme != "https") return "";
  if (rest.substr(0, 2) != "//") return "";
  rest.remove_prefix(2);
  // The authority ends at the first '/', '?', '#' or backslash.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user and password are no part of an origin
  std::string host(authority), port;
  size_t port_at = host.rfind(':');
  // A colon before the closing bracket of an IPv6 literal is not a port. "[::1]" has a ']' after
  // its last colon, so it is not split; "[::1]:8080" is split.
  if (port_at != std::string::npos && host.find(']', port_at) == std::string::npos) {
    port = host.substr(port_at + 1);
    host.erase(port_at);
    // The port must be 1 to 5 digits. Leading zeros are stripped but one digit always remains:
    // "00080" gives "80", and "000" gives "0".
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
    port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
  }
  if (host.empty()) return "";
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + cef_impl::Lower(host) + (port.empty() ? "" : ":" + port);
}

// Converts the wide address to UTF-8 through CefString before parsing.
std::string OriginKey(const std::wstring& address) { return OriginKey(std::string_view(CefString(address).ToString())); }

void TrustOrigin(const std::wstring& address) {
  std::string key = OriginKey(address);
  if (key.empty()) {
    cef_impl::LogWarning("not a web or file address, not trusted: " + CefString(address).ToString().substr(0, 200));
    return;
  }
  // A key that is already known is neither logged nor sent again.
  if (!cef_impl::TrustedOrigins::Get().Add(key)) return;
  cef_impl::LogInfo("pages of " + key + " may use the native functions");
  cef_impl::BrowserProcess* process = cef_impl::BrowserProcess::Get();
  if (!process) return;  // render processes get the list when they start
  // Sending happens on the UI thread. The posted task looks the browser process up again, because
  // it may be gone by the time the task runs.
  if (process->OnUiThread()) process->SendTrustedOrigins();
  else process->PostUiTask([] { if (auto* p = cef_impl::BrowserProcess::Get()) p->SendTrustedOrigins(); });
}

}  // namespace cef_engine
