/*
 * Each cycle runs on the detection's own thread in a fixed order: read the targets, resolve the
 * host and ping each address through EchoSocket, then make two curl requests, writing every result
 * through log_. The UI thread only calls Prepare, StartCycle and Stop. Two pieces of state are
 * shared with the thread: stop_ with stop_event_, which every step checks so that Stop returns
 * soon, and running_, which StartCycle sets and the loop clears once the cycle ends. Both events
 * are created by the constructor and closed only after the thread has been joined.
 */
#include "mainwnd/network_detection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <optional>

#include <curl/curl.h>

#include "app/config.h"
#include "app/log.h"
#include "app/text.h"
#include "mainwnd/echo_packet.h"

namespace {

constexpr int kEchoesPerAddress = 5;
constexpr DWORD kEchoPause = 500;
// Waiting for an echo in 100 ms steps means a stop is noticed within about 100 ms, and the timeout
// is seen at the first step past 1999 ms.
constexpr DWORD kEchoWaitStep = 100;
constexpr DWORD kEchoTimeout = 1999;
constexpr size_t kMaxAddresses = 50;
// Appended to the detection host, which has no scheme, so curl falls back to its default scheme.
constexpr char kLoginPath[] = "/login-page/login.html?language=zh";

// One raw ICMP socket for a cycle's echoes. Raw sockets need administrative
// rights; without them every echo fails at once.
class EchoSocket {
 public:
  // After any failure socket_ stays INVALID_SOCKET, so every Ping returns nothing at once; the
  // event may still be valid here, and the destructor closes it.
  EchoSocket() {
    socket_ = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (socket_ == INVALID_SOCKET) return;
    event_ = WSACreateEvent();
    // WSAEventSelect also makes the socket non-blocking, so the recv loop below ends with
    // SOCKET_ERROR once the queue is drained instead of blocking.
    if (event_ == WSA_INVALID_EVENT || WSAEventSelect(socket_, event_, FD_READ) != 0) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
    }
  }
  ~EchoSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
  }
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  // One echo to address; nothing when it fails, times out or is stopped.
  std::optional<echo::Result> Ping(const in_addr& address, const std::atomic<bool>& stop) {
    if (socket_ == INVALID_SOCKET) return std::nullopt;
    // ReadReply matches on the low 16 bits of the process id and on the sequence, so replies meant
    // for other echoes or processes are read and skipped.
    const uint16_t identifier = static_cast<uint16_t>(GetCurrentProcessId());
    const uint16_t sequence = echo::NextSequence();
    const uint32_t sent_at = echo::ClockMs();
    echo::Request packet = echo::BuildRequest(identifier, sequence, sent_at);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    if (sendto(socket_, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
      return std::nullopt;
    }
    const DWORD start = GetTickCount();
    for (;;) {
      DWORD woke = WSAWaitForMultipleEvents(1, &event_, FALSE, kEchoWaitStep, FALSE);
      if (stop) return std::nullopt;
      if (woke == WSA_WAIT_EVENT_0) {
        WSANETWORKEVENTS events;
        // Enumerating the events resets event_, so the next wait blocks until new data arrives.
        WSAEnumNetworkEvents(socket_, event_, &events);
        uint8_t buffer[echo::kReceiveSize];
        int got;
        while ((got = recv(socket_, reinterpret_cast<char*>(buffer), sizeof buffer, 0)) > 0) {
          if (auto reply = echo::ReadReply(buffer, static_cast<size_t>(got), identifier, sequence, echo::ClockMs()))
            return reply;
        }
      }
      // The unsigned tick difference stays correct across a GetTickCount wrap.
      if (GetTickCount() - start > kEchoTimeout) return std::nullopt;
    }
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_ = WSA_INVALID_EVENT;
};

// Reports every byte as handled, so curl keeps reading while the body is dropped.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A nonzero return makes curl abort the transfer with an error; curl only calls this because
// CURLOPT_NOPROGRESS is set to 0 below.
int Abort(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// Cuts at the last colon: "chat.example:8080" gives "chat.example", and a name without a colon
// comes back unchanged.
std::string HostOnly(const std::string& authority) {
  size_t colon = authority.rfind(':');
  return colon == std::string::npos ? authority : authority.substr(0, colon);
}

}  // namespace

// Both events start unsignalled. The stop event resets manually, so once set every later wait sees
// it until Prepare resets it; the cycle event resets automatically, so one SetEvent wakes exactly
// one cycle.
NetworkDetection::NetworkDetection()
    : log_([](const std::string& line) { CLog::OutPutInfo(line); }),
      targets_(&NetworkDetection::FromSettings),
      stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      cycle_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

// Stop joins the thread first, so no wait is still using the handles when they are closed.
NetworkDetection::~NetworkDetection() {
  Stop();
  if (stop_event_) CloseHandle(stop_event_);
  if (cycle_event_) CloseHandle(cycle_event_);
}

void NetworkDetection::Prepare() {
  // After Stop the thread has been joined and is no longer joinable, so a later Prepare starts a
  // fresh one.
  if (thread_.joinable()) return;
  stop_ = false;
  ResetEvent(stop_event_);
  ResetEvent(cycle_event_);  // a cycle asked for just before a stop is not run later
  thread_ = std::thread([this] { Loop(); });
}

bool NetworkDetection::StartCycle() {
  if (running_) return false;
  Prepare();
  running_ = true;
  SetEvent(cycle_event_);
  return true;
}

void NetworkDetection::Stop() {
  // stop_ is set before the event, so a thread woken by the event already sees it; running_ is
  // cleared only after the join.
  stop_ = true;
  if (stop_event_) SetEvent(stop_event_);
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

void NetworkDetection::Loop() {
  HANDLE events[] = {stop_event_, cycle_event_};
  // When both events are signalled the lowest index wins, so a stop beats a pending cycle; a stop
  // or a failed wait ends the loop.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // The settings are read here, not on the thread that asked.
    Run(targets_());
    running_ = false;
  }
}

// True only when the full wait passed with no stop; the stop event cuts the wait short.
bool NetworkDetection::Pause(DWORD ms) { return WaitForSingleObject(stop_event_, ms) == WAIT_TIMEOUT && !stop_; }

// The HTTP requests run even when Winsock fails to start, and a stop between steps means no
// further lines are logged.
void NetworkDetection::Run(NetworkTargets targets) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    printf(" gethostbyname error for host:\n");
  } else {
    Ping(targets.host);
    WSACleanup();
  }
  if (stop_) return;
  Ask("talvosoft", targets.host + kLoginPath);
  if (stop_) return;
  Ask("baidu", targets.public_site);
}

void NetworkDetection::Ping(const std::string& host) {
  std::vector<std::string> addresses = Resolve(HostOnly(host));
  if (addresses.empty()) return;
  EchoSocket socket;
  // A failed echo repeats the last reply of this cycle (zeros before one).
  echo::Result last;
  for (const std::string& address : addresses) {
    in_addr target = {};
    inet_pton(AF_INET, address.c_str(), &target);
    for (int i = 0; i < kEchoesPerAddress; ++i) {
      // A failed echo keeps last as it was, so its logged line repeats the previous reply.
      if (std::optional<echo::Result> reply = socket.Ping(target, stop_)) last = *reply;
      if (stop_) return;
      log_(echo::ResultLine(address, last));
      if (!Pause(kEchoPause)) return;
    }
  }
}

void NetworkDetection::Ask(const char* label, const std::string& url) {
  // The time covers init, perform and cleanup, in milliseconds.
  const DWORD start = GetTickCount();
  long status = 0;
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    // No time limit of its own; the callback only ends it when detection stops.
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Abort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop_);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_perform(curl);
    // status stays 0 when there was no answer or curl could not be initialised, giving for example
    // "label, ret=0, time=2015".
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
  }
  if (stop_) return;
  log_(std::string(label) + ", ret=" + std::to_string(status) + ", time=" + std::to_string(GetTickCount() - start));
}

// The linear scan removes repeated addresses, keeping the first 50 distinct ones in resolver
// order.
std::vector<std::string> NetworkDetection::Resolve(const std::string& host) {
  std::vector<std::string> addresses;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a && addresses.size() < kMaxAddresses; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    bool seen = false;
    for (const std::string& s : addresses) seen = seen || s == text;
    if (!seen) addresses.push_back(text);
  }
  freeaddrinfo(found);
  return addresses;
}

std::string NetworkDetection::Authority(const std::string& address) {
  std::string rest = address;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

NetworkTargets NetworkDetection::FromSettings() {
  NetworkTargets targets;
  std::string host = text::WideToUtf8(config::Get(config::kDetectHost));
  // An empty detecthost falls back to the authority of the log-in address.
  targets.host = Authority(host.empty() ? text::WideToUtf8(config::Get(config::kLoginUrl)) : host);
  targets.public_site = Authority(text::WideToUtf8(config::Get(config::kPublicSite)));
  return targets;
}
