// A small HTTP/1.1 server on loopback for the engine's tests and benchmark:
// one thread accepts, one thread per connection answers through a handler,
// every request is recorded. Requests through a proxy (absolute addresses)
// are answered the same way. Stopped by its destructor.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chromium_test {

struct HttpRequest {
  std::string method, target, path;  // path: without scheme, host and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit HttpServer(Handler handler);
  ~HttpServer();
  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<HttpRequest> Requests();
  // A port on loopback where nothing listens now. The system may hand it out
  // again: choose it after the servers of the test hold their ports.
  static uint16_t ClosedPort();

 private:
  void Accept();
  void Serve(SOCKET s);
  // Waits until s has something to read; false once the server stops.
  bool Readable(SOCKET s);

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
};

}  // namespace chromium_test
