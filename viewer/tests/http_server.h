// A loopback HTTP server for tests: answers GET requests from a table of
// paths and counts the requests per path. Runs on its own thread from
// construction until destruction.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

class HttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
  };

  // Binding to port 0 lets the system choose a free port. getsockname reads it back for Url.
  HttpServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    // The thread starts only once the socket is listening, so accept has a socket to wait on.
    thread_ = std::thread([this] { Serve(); });
  }

  ~HttpServer() {
    // Closing the listener makes the blocked accept fail, so Serve returns. Joining before this
    // would wait forever.
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Paths without an entry get 404.
  void Set(const std::string& path, Reply reply) {
    // The lock is needed because the serving thread reads replies_ at the same time.
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
  }

  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A path never requested reads as 0, since operator[] inserts a zero count.
    return counts_[path];
  }

  std::wstring Url(const std::string& path) const {
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    // Widened byte by byte, which holds for the ASCII characters used in these URLs.
    return std::wstring(url.begin(), url.end());
  }

 private:
  // Clients are answered one after another on this one thread.
  void Serve() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      Answer(client);
      closesocket(client);
    }
  }

  void Answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    // Reads only up to the end of the headers; any body is ignored. A closed or failed read drops
    // the client without an answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, got);
    }
    // The path is the text between the first two spaces of the request line, query included. For
    // example, "GET /img?id=1 HTTP/1.1" gives "/img?id=1".
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Reply reply;
    reply.status = 404;
    reply.body = "<html><body>not found</body></html>";
    reply.content_type = "text/html";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the lookup, so requests for unknown paths are counted as well.
      ++counts_[path];
      auto found = replies_.find(path);
      if (found != replies_.end()) reply = found->second;
    }
    // Statuses below 400 get " OK" and the rest " Error".
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status < 400 ? " OK" : " Error") +
                       "\r\nContent-Type: " + reply.content_type +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    std::string all = head + reply.body;
    size_t sent = 0;
    // send may take only part of the data, so it loops until everything is sent or send fails.
    while (sent < all.size()) {
      int n = send(client, all.data() + sent, static_cast<int>(all.size() - sent), 0);
      if (n <= 0) break;
      sent += n;
    }
    // Shutting down the sending side signals the end of the response before the socket is closed.
    shutdown(client, SD_SEND);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> counts_;
};
