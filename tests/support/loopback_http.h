// A loopback HTTP server for tests: answers GET requests from a table of
// routes (a body, an error status, a redirect, or a body paced at a fixed
// rate) and counts the requests per path; other paths get a 404 page. Each
// connection is served on its own thread; the destructor stops and joins
// them all. Replies say "no-store", so no client-side cache hides a request.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A loopback port that nobody listens on (bound, then closed again):
// connections to it are refused.
inline int RefusedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int size = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  closesocket(s);
  return ntohs(a.sin_port);
}

class LoopbackHttp {
 public:
  struct Route {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::string location;  // a redirect when not empty
    // Pacing: after the head, send chunk_bytes every chunk_ms until
    // paced_bytes are out (0 chunk_bytes: send the head only, then stall).
    bool paced = false;
    size_t chunk_bytes = 0;
    int chunk_ms = 100;
    size_t paced_bytes = 0;
    size_t declared_length = 0;  // Content-Length of a paced reply
    int start_delay_ms = 0;      // silence after the head of a paced reply
    int body_delay_ms = 0;       // silence before a plain reply's body
    int fail_first = 0;          // answer 500 to this many requests first
  };

  static Route Body(std::string body, std::string content_type = "application/octet-stream") {
    Route r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
  }
  static Route Status(int status) {
    Route r;
    r.status = status;
    r.body = "<html>error</html>";
    return r;
  }
  static Route Redirect(std::string location) {
    Route r;
    r.status = 302;
    r.location = std::move(location);
    return r;
  }
  // bytes_per_second as chunks every 100 ms, for total bytes (0: forever).
  static Route Paced(size_t bytes_per_second, size_t total) {
    Route r;
    r.paced = true;
    r.chunk_bytes = bytes_per_second / 10;
    r.chunk_ms = 100;
    r.paced_bytes = total ? total : static_cast<size_t>(-1);
    r.declared_length = total ? total : 100000000;
    return r;
  }

  LoopbackHttp() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 32);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~LoopbackHttp() {
    stopping_ = true;
    closesocket(listener_);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    WSACleanup();
  }

  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(route);
  }

  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[path];
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::wstring WideUrl(const std::string& path) const {
    std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
  }

 private:
  static Route NotFound() {
    Route r;
    r.status = 404;
    r.body = "<html><body>not found</body></html>";
    r.content_type = "text/html";
    return r;
  }

  void Accept() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, client] {
        Answer(client);
        closesocket(client);
      });
    }
  }

  bool SendAll(SOCKET client, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      int n = send(client, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  void Answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, got);
    }
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Route route = NotFound();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int count = ++counts_[path];
      auto found = routes_.find(path);
      if (found != routes_.end()) {
        route = found->second;
        if (count <= route.fail_first) route = Status(500);
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + (route.status < 400 ? " OK" : " Error") + "\r\n";
    if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
    size_t length = route.paced ? route.declared_length : route.body.size();
    head += "Content-Type: " + route.content_type + "\r\nContent-Length: " + std::to_string(length) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!route.paced && route.body_delay_ms == 0) {
      SendAll(client, head + route.body);
    } else if (!route.paced) {
      if (SendAll(client, head)) {
        for (int waited = 0; waited < route.body_delay_ms && !stopping_; waited += 50) {
          if (PeerClosed(client, 50)) return;
        }
        SendAll(client, route.body);
      }
    } else if (SendAll(client, head)) {
      size_t left = route.paced_bytes;
      for (int waited = 0; waited < route.start_delay_ms && !stopping_; waited += 100) {
        if (PeerClosed(client, 100)) return;
      }
      while (!stopping_ && left > 0) {
        if (PeerClosed(client, route.chunk_ms)) break;
        if (route.chunk_bytes == 0) continue;
        size_t n = left < route.chunk_bytes ? left : route.chunk_bytes;
        if (!SendAll(client, std::string(n, 'x'))) break;
        left -= n;
      }
    }
    shutdown(client, SD_SEND);
    // Let the peer read everything before the socket closes.
    while (!stopping_ && !PeerClosed(client, 100)) {
    }
  }

  // Waits up to ms for the peer; true once it has closed its side.
  static bool PeerClosed(SOCKET client, int ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    timeval wait = {ms / 1000, (ms % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return false;
    char byte[512];
    return recv(client, byte, sizeof byte, 0) <= 0;
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> counts_;
};

}  // namespace testing_support
