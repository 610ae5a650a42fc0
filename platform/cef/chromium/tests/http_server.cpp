/*
 * Serves HTTP/1.1 on a loopback port the system picks. The constructor binds the port and starts
 * one accepting thread, which starts one thread per connection. Each connection thread reads
 * requests, records each in requests_ under lock_, and writes back the handler's answer. A
 * connection carries request after request until the peer closes, a read fails or a send falls
 * short. Every blocking wait goes through Readable, so setting stopping_ makes each thread leave
 * within about 50 ms, which the destructor relies on before it joins them.
 */
#include "http_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace chromium_test {

namespace {

// Text for the status line; a status not listed still gets a reason phrase, "Status", so the line
// keeps its three parts.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    default: return "Status";
  }
}

}  // namespace

// Binding port 0 on loopback lets the system choose a free port, which getsockname then reads back
// into port_; the acceptor thread starts last, once port_ is set.
HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 64);
  int length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// Every thread of the server polls for the stop: under Wine, closing a socket
// does not always wake a thread blocked in accept or recv on it, and the
// browser keeps its idle connections open.
HttpServer::~HttpServer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& w : workers_) w.join();
  closesocket(listener_);
}

bool HttpServer::Readable(SOCKET s) {
  while (!stopping_) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Each select waits at most 50 ms, so a stop is noticed within that time even when nothing
    // arrives; a select error returns false, which callers treat like a closed connection.
    timeval wait{0, 50 * 1000};
    int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
  return false;
}

// Binds to port 0 without listening and closes at once, so the returned port is one the system
// just found free and that nothing accepts on.
uint16_t HttpServer::ClosedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(s);
  return ntohs(address.sin_port);
}

std::vector<HttpRequest> HttpServer::Requests() {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

void HttpServer::Accept() {
  while (Readable(listener_)) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    // workers_ grows under lock_; the destructor joins the acceptor before the workers, so no
    // thread is added while they are being joined.
    std::lock_guard<std::mutex> lock(lock_);
    workers_.emplace_back([this, s] { Serve(s); });
  }
}

void HttpServer::Serve(SOCKET s) {
  std::string in;
  char chunk[8192];
  // One pass per request; bytes past a request stay in in and start the next one, so kept-alive or
  // pipelined requests are served in order.
  for (;;) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      int n = Readable(s) ? recv(s, chunk, sizeof chunk, 0) : 0;
      if (n <= 0) goto done;
      in.append(chunk, n);
    }
    HttpRequest request;
    {
      std::string head = in.substr(0, end);
      size_t line_end = head.find("\r\n");
      std::string line = head.substr(0, line_end);
      // For "GET /a?b=1 HTTP/1.1", a and b are the first and last spaces, giving method "GET" and
      // target "/a?b=1".
      size_t a = line.find(' '), b = line.rfind(' ');
      request.method = line.substr(0, a);
      request.target = line.substr(a + 1, b - a - 1);
      // A head that is only the request line leaves pos at its end, so no headers are read.
      size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string h = head.substr(pos, next - pos);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
          std::string name = h.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          size_t v = colon + 1;
          while (v < h.size() && h[v] == ' ') ++v;
          // A repeated header name keeps only its last value.
          request.headers[name] = h.substr(v);
        }
        pos = next + 2;
      }
      request.path = request.target;
      size_t scheme = request.path.find("://");
      if (scheme != std::string::npos) {
        size_t slash = request.path.find('/', scheme + 3);
        request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
      }
      size_t query = request.path.find('?');
      if (query != std::string::npos) request.path = request.path.substr(0, query);
    }
    // Drops the head and its blank line, leaving the body bytes and anything that follows them.
    in.erase(0, end + 4);
    // Without a Content-Length header the body is taken as empty.
    size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    while (in.size() < length) {
      int n = Readable(s) ? recv(s, chunk, sizeof chunk, 0) : 0;
      if (n <= 0) goto done;
      in.append(chunk, n);
    }
    request.body = in.substr(0, length);
    in.erase(0, length);
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Recorded before the handler runs, so Requests() already lists it while the answer is being
      // made.
      requests_.push_back(request);
    }
    HttpResponse response = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    // Content-Length is always set from the body, so the client knows where the answer ends and
    // can reuse the connection; no-store keeps later loads from being answered out of the
    // browser's cache.
    out += "Content-Type: " + response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
           "\r\nCache-Control: no-store\r\n";
    for (auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n" + response.body;
    if (send(s, out.data(), static_cast<int>(out.size()), 0) != static_cast<int>(out.size())) break;
  }
done:
  closesocket(s);
}

}  // namespace chromium_test
