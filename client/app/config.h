// The client's settings in "app_data\config.ini" beside the executable. Every
// key with its section, default and read buffer is listed here once; values
// are read from the file at every use (see ini.h). Any thread.
#pragma once

#include <string>

namespace config {

struct Key {
  const wchar_t* section;
  const wchar_t* name;
  const wchar_t* fallback;  // used when the file or the key is missing
  size_t buffer;            // characters; longer values are cut to buffer - 1
};

inline constexpr Key kLoginUrl{L"server", L"loginurl", L"https://console.talvo.example/login?language=", 256};
inline constexpr Key kOpenMode{L"set", L"openmode", L"2", 32};
inline constexpr Key kLinkWidth{L"set", L"width", L"920", 32};
inline constexpr Key kLinkHeight{L"set", L"height", L"680", 32};
inline constexpr Key kHttpProxy{L"proxy", L"httpproxy", L"0", 256};
inline constexpr Key kProxyUrl{L"proxy", L"url", L"http://127.0.0.1:7777", 256};
// Proxy credentials have no built-in value: the installation ships them in
// config.ini. Without them no credentials are answered.
inline constexpr Key kProxyUsername{L"proxy", L"username", L"", 256};
inline constexpr Key kProxyPassword{L"proxy", L"password", L"", 256};
inline constexpr Key kNewProxyUse{L"newproxy", L"isuse", L"", 256};
inline constexpr Key kNewProxyAddr{L"newproxy", L"addr", L"", 256};
inline constexpr Key kNewProxyPort{L"newproxy", L"port", L"80", 256};
inline constexpr Key kUpdateUrl{L"updateserver", L"updateurl", L"https://update.talvo.example/windows/zh/talvosoft", 256};
inline constexpr Key kUpdateVersion{L"updateserver", L"version", L"2.0.0.0", 256};
// The browser's remote debugging port opens only when this is "1".
inline constexpr Key kRemoteDebugging{L"debug", L"remotedebugging", L"0", 32};
// Network detection: the host pinged and asked for the log-in page (empty:
// the host of loginurl), and the public web site asked as well.
inline constexpr Key kDetectHost{L"network", L"detecthost", L"", 256};
inline constexpr Key kPublicSite{L"network", L"publicsite", L"www.baidu.com", 256};

// Executable folder + "\app_data\config.ini".
std::wstring File();

std::wstring Get(const Key& key);
// True only for the exact text "1".
bool IsOn(const Key& key);
bool Set(const Key& key, const std::wstring& value);

}  // namespace config
