/*
 * Sends DevTools commands as JSON with numbered ids over a transport and matches the answers to
 * callbacks. Connect starts a reader thread that parses each incoming message. Answers go through
 * Deliver to the callback stored in pending_ under their id, and events go to the event handler.
 * Send and Call run on other threads and share pending_, the id counter and out_ under lock_. When
 * the transport ends, the reader fails every pending callback and then calls the closed callback.
 */
#include "chromium/devtools_client.h"

#include <cstdlib>
#include <memory>

#include "bounded_json.h"
#include "chromium/websocket.h"

namespace chromium {

bool Tracing() {
  // On when TALVO_CHROMIUM_TRACE is set to something non-empty that does not start with '0'. It is
  // read once.
  static const bool on = [] {
    const char* v = getenv("TALVO_CHROMIUM_TRACE");
    return v && *v && *v != '0';
  }();
  return on;
}

void DevToolsClient::Connect(std::unique_ptr<Transport> transport, int first_id, EventHandler events,
                             std::function<void()> closed) {
  Close();  // an earlier connection's reader has ended
  {
    std::lock_guard<std::mutex> lock(lock_);
    transport_ = std::move(transport);
    first_id_ = next_id_ = first_id;
    // Ids run from first_id to first_id + kClientIdRange - 2, then wrap back to first_id.
    last_id_ = first_id + (kClientIdRange - 2);
  }
  events_ = std::move(events);
  closed_ = std::move(closed);
  connected_ = true;
  // Started last, after the handlers are in place, because the reader calls them.
  reader_ = std::thread([this] { ReaderLoop(); });
}

bool DevToolsClient::Connect(uint16_t port, const std::string& path, EventHandler events,
                             std::function<void()> closed, std::string* error) {
  auto socket = std::make_unique<WebSocket>();
  if (!socket->Connect(port, path, error)) return false;
  // A direct WebSocket has the id space to itself, so ids start at 1.
  Connect(std::move(socket), 1, std::move(events), std::move(closed));
  return true;
}

void DevToolsClient::Close() {
  // Shutdown makes the reader's Receive return false so its loop ends. The reader thread cannot
  // join itself.
  if (transport_) transport_->Shutdown();
  if (reader_.joinable() && !OnReaderThread()) reader_.join();
}

int DevToolsClient::Send(std::string_view session, std::string_view method, std::string_view params,
                         Callback done) {
  // A result of 0 means nothing was sent.
  if (!connected_) return 0;
  std::lock_guard<std::mutex> lock(lock_);
  int id = next_id_;
  next_id_ = id == last_id_ ? first_id_ : id + 1;
  // out_ is reused under the lock and keeps its capacity between commands. params must already be
  // JSON text; empty means {}.
  out_.assign("{\"id\":").append(std::to_string(id)).append(",\"method\":\"").append(method).append("\"");
  if (!session.empty()) out_.append(",\"sessionId\":\"").append(session).append("\"");
  out_.append(",\"params\":").append(params.empty() ? std::string_view("{}") : params).append("}");
  if (done) pending_[id] = std::move(done);  // a number's earlier command was never answered
  // Sent while the lock is held, so messages from different threads do not interleave.
  if (!transport_->Send(out_)) {
    pending_.erase(id);
    return 0;
  }
  return id;
}

bool DevToolsClient::SendToCarrier(const std::string& message) {
  std::lock_guard<std::mutex> lock(lock_);
  return connected_ && transport_->Send(message);
}

bool DevToolsClient::Call(std::string_view session, std::string_view method, std::string_view params,
                          Answer* answer, DWORD timeout_ms) {
  // Shared with the callback, so an answer that arrives after a timeout still writes into live
  // memory.
  struct Wait {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Answer answer;
    ~Wait() { CloseHandle(done); }
  };
  auto wait = std::make_shared<Wait>();
  int id = Send(session, method, params, [wait](const JsonValue* result, const std::string& error) {
    wait->answer.ok = result != nullptr;
    wait->answer.error = error;
    // The result points into the reader's parse buffer, which the next message reuses, so it is
    // copied out.
    if (result) DeepCopy(*result, &wait->answer.result);
    SetEvent(wait->done);
  });
  if (id == 0) {
    answer->ok = false;
    answer->error = "not connected";
    return false;
  }
  if (WaitForSingleObject(wait->done, timeout_ms) != WAIT_OBJECT_0) {
    std::lock_guard<std::mutex> lock(lock_);
    // A late answer then finds no callback and is dropped.
    pending_.erase(id);
    answer->ok = false;
    answer->error = std::string(method) + " timed out";
    return false;
  }
  answer->ok = wait->answer.ok;
  answer->error = std::move(wait->answer.error);
  answer->result.Swap(wait->answer.result);
  return answer->ok;
}

void DevToolsClient::FailPending(const std::string& why) {
  std::map<int, Callback> pending;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Taken out under the lock and called without it, so the callbacks may send again.
    pending.swap(pending_);
  }
  for (auto& entry : pending) entry.second(nullptr, why);
}

namespace {

// The id of an answer, read from its start as Chromium writes it
// ({"id":12,...}) when the message cannot be parsed; 0 when there is none.
int LeadingId(const std::string& message) {
  static const char kStart[] = "{\"id\":";
  if (message.compare(0, sizeof kStart - 1, kStart) != 0) return 0;
  long long id = 0;
  // Example: {"id":12,"result":... gives 12. Digits that pass the int range give 0.
  for (size_t i = sizeof kStart - 1; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    id = id * 10 + (message[i] - '0');
    if (id > 0x7fffffff) return 0;
  }
  return static_cast<int>(id);
}

}  // namespace

void DevToolsClient::Deliver(int id, const JsonValue* result, const std::string& error) {
  Callback done;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    done = std::move(it->second);
    pending_.erase(it);
  }
  // Called outside the lock, so the callback may call Send.
  done(result, error);
}

void DevToolsClient::ReaderLoop() {
  std::string message;
  message.reserve(1 << 20);
  // Small messages are parsed without touching the heap.
  std::unique_ptr<char[]> pool(new char[1 << 16]);
  while (transport_->Receive(&message)) {
    // Each message gets a fresh allocator over the same 64 KiB block. Bigger documents make
    // rapidjson allocate further chunks from the heap.
    rapidjson::MemoryPoolAllocator<> allocator(pool.get(), 1 << 16);
    rapidjson::Document doc(&allocator);
    const int leading_id = LeadingId(message);  // read before the parse writes into the text
    if (!bounded_json::ParseInsitu(message.data(), message.size(), bounded_json::kProtocolBytes, &doc) ||
        !doc.IsObject()) {
      // An answer too deep to take (a page's value) still ends its call.
      if (leading_id) Deliver(leading_id, nullptr, "message too large or too deeply nested");
      continue;
    }
    const JsonValue* id = Member(doc, "id");
    if (id && id->IsInt()) {
      const JsonValue* result = Member(doc, "result");
      const JsonValue* error = Member(doc, "error");
      // An error answer passes its message text. An answer with neither result nor error reports
      // "no result".
      Deliver(id->GetInt(), result, result ? std::string() : error ? GetString(*error, "message") : "no result");
      continue;
    }
    const JsonValue* method = Member(doc, "method");
    if (!method || !method->IsString() || !events_) continue;
    // Events without params get an empty object.
    JsonValue empty(rapidjson::kObjectType);
    auto params = doc.FindMember("params");
    events_(GetString(doc, "sessionId"), std::string_view(method->GetString(), method->GetStringLength()),
            params != doc.MemberEnd() ? params->value : empty);
  }
  // Cleared first so Send refuses new commands before the pending ones are failed.
  connected_ = false;
  FailPending("connection closed");
  if (closed_) closed_();
}

}  // namespace chromium
