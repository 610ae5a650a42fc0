/*
 * Starts Chromium on the Unix side of Wine through a Perl watchdog run under setsid, and maps
 * paths and file URLs between the Windows and Unix sides. Start calls Detach first so an earlier
 * start's thread and event are gone, then makes or reuses a profile folder, writes the scripts
 * into it, opens a loopback listener and passes the token and answer to the watchdog in its
 * environment. A background thread (AcceptWatchdog) keeps the one connection that sends the token
 * and then signals connected_. WaitForConnection reads the relay port from that connection and
 * hands the socket over as a transport. watch_lock_ guards listener_, watch_ and detached_, which
 * Start, the accept thread, Cancel and Detach all touch.
 */
#include "chromium/chromium_process.h"

#include <ws2tcpip.h>
#include <bcrypt.h>

#include <cstdio>
#include <cwctype>

#include "chromium/json.h"
#include "chromium/transport.h"
#include "chromium/watchdog.h"
#include "chromium/window_helper.h"

namespace chromium {

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);
using DosNameFn = WCHAR*(CDECL*)(LPCSTR);

// Looked up once on the first call and cached. It is null where kernel32 has no such export, and
// then UnixPath keeps the text unchanged.
UnixNameFn UnixNameFunction() {
  static UnixNameFn fn =
      reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}
// The same one-time lookup for the reverse mapping, used by WindowsPath.
DosNameFn DosNameFunction() {
  static DosNameFn fn =
      reinterpret_cast<DosNameFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  return fn;
}

// Creates a folder and any missing parents. True when the folder exists as a directory afterwards;
// false for an empty name or for a file standing in the way.
bool CreateFolders(const std::wstring& folder) {
  if (folder.empty()) return false;
  DWORD a = GetFileAttributesW(folder.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return a & FILE_ATTRIBUTE_DIRECTORY;
  // Searching from size-2 skips a trailing slash, so in "C:\a\b\" the cut falls at the slash
  // before "b".
  size_t cut = folder.find_last_of(L"\\/", folder.size() - 2);
  // Stops above the drive: in "C:\a" the cut is at index 2, so "C:" itself is never created. The
  // parent's result is ignored, and CreateDirectoryW below reports any failure.
  if (cut != std::wstring::npos && cut > 2) CreateFolders(folder.substr(0, cut));
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Adds one trailing separator so names can be appended directly. An empty folder stays empty.
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

// One argument of a Windows command line, quoted by the usual rules.
void AppendArgument(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) *line += L' ';
  // Arguments without a space, tab or quote go in bare. An empty one still gets quotes so it is
  // not lost.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  size_t slashes = 0;
  // Backslashes are counted and written only once the next character is known. Before a quote they
  // are doubled and one more escapes the quote; elsewhere they stay as they are. Example: a\"b
  // becomes "a\\\"b".
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') line->append(slashes * 2 + 1, L'\\');
    else line->append(slashes, L'\\');
    slashes = 0;
    *line += c;
  }
  line->append(slashes * 2, L'\\');
  *line += L'"';
}

// Creates or truncates the file without sharing and writes the bytes in one call. True only when
// the whole length was written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(f);
  return ok;
}

// The value of one hex digit, or -1 for anything else.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Percent-decodes a URL path into UTF-8 bytes.
std::string PercentDecode(const std::wstring& text) {
  // Decoding works on the UTF-8 bytes, so escapes of a multibyte character recombine into valid
  // UTF-8. A '%' not followed by two hex digits is copied as it is. Example: a%20b becomes "a b".
  std::string utf8 = Utf8(text), out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size() && HexValue(utf8[i + 1]) >= 0 && HexValue(utf8[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(utf8[i + 1]) * 16 + HexValue(utf8[i + 2]));
      i += 2;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::wstring PercentEncodePath(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    // Escapes control characters, space, '%', '#', '?', '"' and every byte from 0x7F up as %XX
    // with upper-case digits, taking each byte of a multibyte character separately. '/' and ':'
    // stay, so the text remains a path: "/x/a b" becomes /x/a%20b.
    if (c <= 0x20 || c == '%' || c == '#' || c == '?' || c == '"' || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return Wide(out);
}

// Case-insensitive prefix test; false when the text is shorter than the prefix.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

std::vector<std::wstring> ChromiumProcess::StandardSwitches(bool loopback_only, bool own_windows) {
  // The first switch sets the mode: headless, or own windows without an initial one.
  // --remote-debugging-pipe gives the DevTools pipe that the watchdog relays.
  std::vector<std::wstring> s = {
      own_windows ? L"--no-startup-window" : L"--headless=new", L"--no-sandbox", L"--disable-gpu", L"--disable-quic", L"--no-first-run",
      L"--no-default-browser-check", L"--disable-background-networking", L"--disable-component-update",
      L"--disable-sync", L"--disable-features=AutofillServerCommunication,OptimizationHints,MediaRouter,Translate",
      L"--remote-debugging-pipe"};
  // Every host name fails to resolve except the two loopback names, so pages reach only this
  // machine.
  if (loopback_only) s.push_back(L"--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost");
  return s;
}

bool ChromiumProcess::StartProfile(const LaunchOptions& options, std::string* error) {
  // The earlier profile of this object goes first, so each call ends with a fresh
  // run-<pid>-<ticks> folder whose lock file lock_ holds open.
  RemoveProfile();
  std::wstring root = WithSlash(options.profile_root);
  if (!CreateFolders(root)) {
    *error = "profile folder " + Utf8(root) + " cannot be made";
    return false;
  }
  // Profiles of runs that are gone: their lock file is no longer held.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((root + L"run-*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      std::wstring folder = root + found.cFileName;
      // Opening with no sharing fails with a sharing violation while another run holds its lock
      // open (lock_ below is opened the same way), so only unheld profiles are deleted. Folders
      // without a lock file are deleted too.
      HANDLE lock = CreateFileW((folder + L"\\talvo.lock").c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (lock == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) continue;  // in use
      if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
      DeleteTree(folder);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }

  wchar_t name[64];
  // Process id plus tick count keeps apart the names of concurrent runs and of repeated starts in
  // one process. The text fits the 64-character buffer.
  swprintf(name, 64, L"run-%lu-%llu", GetCurrentProcessId(), static_cast<unsigned long long>(GetTickCount64()));
  profile_ = root + name;
  if (!CreateFolders(profile_)) {
    *error = "profile folder " + Utf8(profile_) + " cannot be made";
    return false;
  }
  // Share mode 0 keeps other runs' cleanup above away from this profile for as long as lock_ stays
  // open.
  lock_ = CreateFileW((profile_ + L"\\talvo.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  // Computed once here. Start passes it as --user-data-dir and builds the log path from it.
  unix_profile_ = UnixPath(profile_);
  return true;
}

bool ChromiumProcess::Start(const LaunchOptions& options, std::string* error) {
  Detach();  // what is left of an earlier start
  {
    std::lock_guard<std::mutex> lock(watch_lock_);
    // Reset before the accept thread starts, because a set detached_ makes that thread turn the
    // watchdog away.
    detached_ = false;
  }
  relay_port_ = 0;
  // Once Cancel has run, every later Start fails at once.
  if (cancelled_) {
    *error = "given up";
    return false;
  }
  // Again in the same profile: its watchdog ends the earlier Chromium first.
  bool again = options.same_profile && lock_ != INVALID_HANDLE_VALUE &&
               GetFileAttributesW(profile_.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Reuse needs the lock still held and the folder still present. Otherwise a new profile is made
  // even when same_profile is asked for.
  if (!again && !StartProfile(options, error)) return false;
  std::wstring watchdog = profile_ + L"\\watchdog.pl";
  // Written anew on each start, including into a reused profile.
  if (!WriteFileBytes(watchdog, kWatchdogScript)) {
    *error = "watchdog script cannot be written";
    return false;
  }
  std::wstring helper = profile_ + L"\\window_helper.py";
  if (options.own_windows && !WriteFileBytes(helper, kWindowHelperScript)) {
    *error = "window helper script cannot be written";
    return false;
  }

  uint16_t watch_port = 0;
  // ListenOnLoopback reports the chosen port through watch_port, and the watchdog gets it on its
  // command line.
  SOCKET listener = ListenOnLoopback(&watch_port);
  watchdog_port_ = watch_port;
  if (listener == INVALID_SOCKET) {
    *error = "watchdog socket cannot be made";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(watch_lock_);
    // Checked again under the lock. A Cancel that ran between the first check and here had no
    // listener to close yet, so it is closed here instead.
    if (cancelled_) {
      closesocket(listener);
      *error = "given up";
      return false;
    }
    listener_ = listener;
  }
  // token is what the watchdog must send; answer is what it gets back. Both come from the
  // environment entry only the child receives.
  std::string token = RandomToken(), answer = RandomToken();
  // Manual-reset and unset. AcceptWatchdog sets it on every way out, so WaitForConnection never
  // waits past the accept window.
  connected_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The watchdog's connection is taken in the background: the caller goes on.
  watch_thread_ = std::thread([this, token, answer] { AcceptWatchdog(token, answer); });

  std::wstring line;
  // A session of its own: signals for this program's process group (a
  // terminal's Ctrl+C, a test runner ending a group) do not reach it.
  AppendArgument(&line, L"/usr/bin/setsid");
  AppendArgument(&line, L"-f");
  AppendArgument(&line, L"/usr/bin/perl");
  // The watchdog's arguments, in order: the script, the log file, the port to connect to, then the
  // Chromium command line it starts.
  AppendArgument(&line, Wide(UnixPath(watchdog)));
  AppendArgument(&line, Wide(unix_profile_ + "/chromium.log"));
  AppendArgument(&line, std::to_wstring(watch_port));
  AppendArgument(&line, options.executable);
  for (const std::wstring& s : StandardSwitches(options.loopback_only, options.own_windows)) AppendArgument(&line, s);
  // Developers may ask for a debugging port too: any local program can use it.
  if (options.debugging_port > 0)
    AppendArgument(&line, L"--remote-debugging-port=" + std::to_wstring(options.debugging_port));
  // Chromium takes the profile in its Unix form.
  AppendArgument(&line, L"--user-data-dir=" + Wide(unix_profile_));
  for (const std::wstring& s : options.switches) AppendArgument(&line, s);
  // Headless, a first page; with windows, none until the engine makes them.
  if (!options.own_windows) AppendArgument(&line, L"about:blank");

  // The secrets go in the environment, which only this user can read.
  std::wstring environment;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // Walks the block of null-terminated entries up to the empty one that ends it. Any inherited
    // key or helper entry is left out (the counts are the prefixes' lengths), so the child sees
    // only this start's values.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
      if (_wcsnicmp(entry, L"TALVO_WATCHDOG_KEY=", 19) != 0 && _wcsnicmp(entry, L"TALVO_WINDOW_HELPER=", 20) != 0)
        environment.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(block);
  }
  if (options.own_windows) environment.append(L"TALVO_WINDOW_HELPER=" + Wide(UnixPath(helper))).push_back(L'\0');
  // The token and the answer travel as one "token:answer" value.
  environment += L"TALVO_WATCHDOG_KEY=" + Wide(token + ":" + answer);
  environment.push_back(L'\0');
  // The entry's own terminator, followed by one more that ends the block.
  environment.push_back(L'\0');

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Wine runs the Unix program and hands back no usable process handle.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                environment.data(), nullptr, &si, &pi);
  // Read before the CloseHandle calls below can overwrite it.
  DWORD code = GetLastError();
  // The key is wiped from this process's copy as soon as the child has its own.
  SecureZeroMemory(environment.data(), environment.size() * sizeof(wchar_t));
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  if (!started) {
    *error = "chromium not started: error " + std::to_string(code);
    // Closes the listener and joins the accept thread, so no port stays open after a failed start.
    Detach();
    return false;
  }
  return true;
}

std::unique_ptr<Transport> ChromiumProcess::WaitForConnection(DWORD timeout_ms, std::string* error) {
  // The event only says the accept wait is over. Whether a connection was kept is known from
  // watch_ below.
  if (!connected_ || WaitForSingleObject(connected_, timeout_ms) != WAIT_OBJECT_0) {
    *error = "the watchdog did not connect";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(watch_lock_);
  std::string port;
  // The watchdog's first line is the relay port in decimal: at most 8 bytes, within a minute.
  // Anything outside 1..65535 fails the wait.
  if (watch_ == INVALID_SOCKET || !ReadLine(watch_, 8, 60000, &port) || atoi(port.c_str()) <= 0 ||
      atoi(port.c_str()) > 65535) {
    *error = "the watchdog did not connect";
    return nullptr;
  }
  relay_port_ = static_cast<uint16_t>(atoi(port.c_str()));
  // Its owner now: closing it ends Chromium.
  auto transport = std::make_unique<PipeTransport>(watch_);
  // Cleared so that Detach and Cancel no longer close it.
  watch_ = INVALID_SOCKET;
  return transport;
}

std::string ChromiumProcess::ClientTokenMessage(const std::string& token) {
  // The token is inserted verbatim between the quotes.
  return "{\"talvo\":\"client\",\"token\":\"" + token + "\"}";
}

std::unique_ptr<Transport> ConnectToWatchdog(uint16_t port, const std::string& token, int* first_id,
                                             std::string* error) {
  SOCKET s = ConnectToLoopback(port);
  if (s == INVALID_SOCKET) {
    *error = "no connection to the watchdog on port " + std::to_string(port);
    return nullptr;
  }
  auto transport = std::make_unique<PipeTransport>(s);
  // The handshake sends the token as a line, then reads the first command id the watchdog assigns.
  // It must be a positive decimal that arrives within 30 seconds.
  std::string hello = token + "\n", first;
  if (!WriteAll(s, hello.data(), hello.size()) || !ReadLine(s, 16, 30000, &first) || atoi(first.c_str()) <= 0) {
    *error = "the watchdog refused the connection";
    return nullptr;
  }
  *first_id = atoi(first.c_str());
  return transport;
}

void ChromiumProcess::AcceptWatchdog(const std::string& token, const std::string& answer) {
  // Any local program may knock: whoever does not know the token is shown
  // the door, and the listener waits on for the watchdog (a minute at most).
  ULONGLONG end = GetTickCount64() + kWatchdogWaitMs;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    fd_set set;
    FD_ZERO(&set);
    {
      std::lock_guard<std::mutex> lock(watch_lock_);
      // Cancel or Detach has closed the listener, so stop.
      if (listener_ == INVALID_SOCKET) break;
      FD_SET(listener_, &set);
    }
    DWORD left = static_cast<DWORD>(end - now);
    // The remaining milliseconds as a timeval: 1500 left gives 1 s and 500000 µs.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    // Anything other than one ready socket ends the wait: the deadline passed, or select failed
    // because the listener was closed.
    if (select(0, &set, nullptr, nullptr, &wait) != 1) break;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) break;
    std::string got;
    // A connection that sends the wrong line, nothing within ten seconds, or more than 64 bytes is
    // closed, and the loop waits for the next one.
    if (ReadLine(s, 64, 10000, &got) && got == token) {
      std::string line = answer + "\n";
      std::lock_guard<std::mutex> lock(watch_lock_);
      // Checked under the lock, so after a Detach no connection is left behind in watch_.
      if (!detached_ && WriteAll(s, line.data(), line.size())) {
        BOOL on = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        watch_ = s;
        break;
      }
    }
    closesocket(s);
  }
  // On every exit the port is closed and the event is set, so the waiter wakes whether or not the
  // watchdog came.
  std::lock_guard<std::mutex> lock(watch_lock_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  listener_ = INVALID_SOCKET;  // no port left open
  SetEvent(connected_);
}

// Unlike Detach, it sets cancelled_ for good and neither joins the thread nor closes the event.
// That lets it run on another thread while Start or WaitForConnection is in progress.
void ChromiumProcess::Cancel() {
  std::lock_guard<std::mutex> lock(watch_lock_);
  cancelled_ = true;
  detached_ = true;
  if (listener_ != INVALID_SOCKET) closesocket(listener_);  // ends a waiting accept
  listener_ = INVALID_SOCKET;
  if (watch_ != INVALID_SOCKET) closesocket(watch_);
  watch_ = INVALID_SOCKET;
}

// Holds the lock only for the socket work and joins outside it, because the accept thread needs
// the same lock to finish.
void ChromiumProcess::Detach() {
  {
    std::lock_guard<std::mutex> lock(watch_lock_);
    detached_ = true;
    if (listener_ != INVALID_SOCKET) closesocket(listener_);  // ends a waiting accept
    listener_ = INVALID_SOCKET;
    if (watch_ != INVALID_SOCKET) closesocket(watch_);
    watch_ = INVALID_SOCKET;
  }
  if (watch_thread_.joinable()) watch_thread_.join();
  if (connected_) CloseHandle(connected_);
  connected_ = nullptr;
}

void ChromiumProcess::RemoveProfile() {
  // The lock is closed first: while it is open, its file cannot be deleted along with the folder.
  if (lock_ != INVALID_HANDLE_VALUE) {
    CloseHandle(lock_);
    lock_ = INVALID_HANDLE_VALUE;
  }
  if (!profile_.empty()) DeleteTree(profile_);
}

bool DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Skips the entries for the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      // Directory reparse points are not followed, so nothing outside the tree is reached through
      // a link.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTree(path);
      } else {
        // Clears read-only so DeleteFileW can remove the file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Also true when the folder was already absent.
  return RemoveDirectoryW(folder.c_str()) || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::string UnixPath(const std::wstring& windows_path) {
  if (UnixNameFn fn = UnixNameFunction()) {
    // Wine's string is copied and then released with HeapFree on the process heap. A null result
    // falls through to the unchanged text.
    if (char* unix_name = fn(windows_path.c_str())) {
      std::string out = unix_name;
      HeapFree(GetProcessHeap(), 0, unix_name);
      return out;
    }
  }
  return Utf8(windows_path);
}

std::wstring WindowsPath(const std::string& unix_path) {
  if (DosNameFn fn = DosNameFunction()) {
    if (WCHAR* dos = fn(unix_path.c_str())) {
      std::wstring out = dos;
      HeapFree(GetProcessHeap(), 0, dos);
      // Drops the "\\?\" prefix so the result is a plain drive path.
      if (out.compare(0, 4, L"\\\\?\\") == 0) out.erase(0, 4);
      return out;
    }
  }
  return Wide(unix_path);
}

std::wstring ToChromiumUrl(const std::wstring& url) {
  // Only Windows file addresses need translating: file:///C:/... or file:///C:\...
  if (!StartsWithNoCase(url, L"file:///") || url.size() < 10 || !iswalpha(url[8]) || url[9] != L':') return url;
  // The query and fragment are cut off here and appended unchanged at the end.
  size_t end = url.find_first_of(L"?#", 8);
  std::wstring path = url.substr(8, end == std::wstring::npos ? std::wstring::npos : end - 8);
  std::wstring windows = Wide(PercentDecode(path));
  for (wchar_t& c : windows)
    if (c == L'/') c = L'\\';
  std::string unix_path = UnixPath(windows);
  if (unix_path.empty() || unix_path[0] != '/') return url;
  return L"file://" + PercentEncodePath(unix_path) + (end == std::wstring::npos ? L"" : url.substr(end));
}

std::wstring FromChromiumUrl(const std::wstring& url) {
  if (!StartsWithNoCase(url, L"file:///") || (url.size() > 9 && url[9] == L':')) return url;
  size_t end = url.find_first_of(L"?#", 7);
  // Starts at index 7, so the decoded path keeps its leading slash.
  std::string unix_path = PercentDecode(url.substr(7, end == std::wstring::npos ? std::wstring::npos : end - 7));
  std::wstring windows = WindowsPath(unix_path);
  if (windows.size() < 3 || windows[1] != L':') return url;  // not on a drive: keep Chromium's address
  for (wchar_t& c : windows)
    if (c == L'\\') c = L'/';
  return L"file:///" + PercentEncodePath(Utf8(windows)) + (end == std::wstring::npos ? L"" : url.substr(end));
}

}  // namespace chromium
