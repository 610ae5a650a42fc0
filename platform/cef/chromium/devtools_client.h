// A client of Chromium's DevTools protocol over one WebSocket: commands with
// answers, flat sessions, events. A reader thread of its own receives; any
// thread may send. Answers and events are handed over on the reader thread,
// so handlers must be quick and hop to their own thread for real work.
// Owned by the engine half that uses it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "chromium/json.h"
#include "chromium/transport.h"
#include "chromium/watchdog.h"

namespace chromium {

// Diagnosis: TALVO_CHROMIUM_TRACE=1 asks the engine halves to log their
// DevTools traffic into the debug log.
bool Tracing();

class DevToolsClient {
 public:
  // result is null when the command failed; error then says why.
  using Callback = std::function<void(const JsonValue* result, const std::string& error)>;
  // params may be changed in place (it lives in the receive buffer).
  using EventHandler = std::function<void(const std::string& session, std::string_view method, JsonValue& params)>;

  DevToolsClient() = default;
  ~DevToolsClient() { Close(); }
  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;

  // Speaks over transport, numbering its commands from first_id, around
  // within kClientIdRange - 1 numbers (the watchdog finds a connection's
  // answers by the range of their ids). events gets every event; closed
  // runs once on the reader thread when the connection ends. Connecting
  // again (after Chromium started anew) ends the earlier connection first;
  // not on the reader thread.
  void Connect(std::unique_ptr<Transport> transport, int first_id, EventHandler events, std::function<void()> closed);
  // Connects to a debugging port's endpoint (path from DevToolsActivePort).
  bool Connect(uint16_t port, const std::string& path, EventHandler events, std::function<void()> closed,
               std::string* error);
  // Ends the connection and waits for the reader. Pending commands fail.
  void Close();
  bool connected() const { return connected_; }

  // Sends a command (params: a JSON object). done runs on the reader thread.
  // Returns the command's id, 0 when it could not be sent (done then never runs).
  int Send(std::string_view session, std::string_view method, std::string_view params = "{}", Callback done = nullptr);

  struct Answer {
    bool ok = false;
    std::string error;
    rapidjson::Document result;
  };
  // A message for what carries the connection (the watchdog), not for Chromium.
  bool SendToCarrier(const std::string& message);

  // Sends and waits for the answer. Never on the reader thread.
  bool Call(std::string_view session, std::string_view method, std::string_view params, Answer* answer,
            DWORD timeout_ms = 15000);

  bool OnReaderThread() const { return std::this_thread::get_id() == reader_.get_id(); }

 private:
  void ReaderLoop();
  // Hands an answer to the call waiting for it, if any.
  void Deliver(int id, const JsonValue* result, const std::string& error);
  void FailPending(const std::string& why);

  std::unique_ptr<Transport> transport_;
  std::thread reader_;
  EventHandler events_;
  std::function<void()> closed_;
  std::atomic<bool> connected_{false};
  std::mutex lock_;   // guards what follows
  int first_id_ = 1, last_id_ = 1, next_id_ = 1;
  std::map<int, Callback> pending_;
  std::string out_;  // reused outgoing message, under lock_
};

}  // namespace chromium
