/*
 * Relays one upstream DevTools connection among many clients: the browser half through an
 * in-process queue (slot 0) and render halves that connect over loopback. Accept starts a worker
 * per connection, which checks a one-time token from NewToken, claims a free slot and tells the
 * client where its ids start. ServeClient then forwards that client's commands upstream and
 * remembers its attach requests. ReadUpstream hands every incoming message to Route, which picks a
 * slot from an answer's id range or from an event's session in owners_; Deliver then queues or
 * sends the message. Forget, run when a worker ends, drops the slot and detaches its sessions.
 */
#include "chromium/devtools_hub.h"

#include <ws2tcpip.h>

#include <cstring>
#include <string_view>

#include "chromium/json.h"

namespace chromium {

namespace {

// Slot 127's id range is kept for the detach commands Forget sends. Route drops their answers, so
// no client sees them.
constexpr int kOwnSlot = 127;        // the hub's own commands
// Render halves take slots 1 to 126; slot 0 is the browser half.
constexpr int kLastClientSlot = 126;
constexpr DWORD kHandshakeMs = 30000;  // only a bound for callers that never speak: machines can be slow
// Bounds a blocking send to a render half, so a client that stops reading fails its send and is
// shut down by Deliver instead of stalling the upstream reader.
constexpr DWORD kClientSendTimeoutMs = 10000;

// The leading command id of a message ({"id":12,...}); Chromium writes it first.
bool LeadingId(const std::string& m, long long* id) {
  static constexpr std::string_view kPrefix = "{\"id\":";
  if (m.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  long long value = 0;
  size_t i = kPrefix.size();
  // Reads at most 14 digits, the indices 6 to 19 after the 6-character prefix, so the value stays
  // well inside a long long.
  for (; i < m.size() && i < 20 && m[i] >= '0' && m[i] <= '9'; ++i) value = value * 10 + (m[i] - '0');
  // With no digit after the prefix, the message counts as having no id.
  if (i == kPrefix.size()) return false;
  *id = value;
  return true;
}

// The session of an event; Chromium writes it last (,"sessionId":"..."}).
std::string TrailingSession(const std::string& m) {
  static constexpr std::string_view kKey = ",\"sessionId\":\"";
  // The message must end with a quote and a closing brace, as an event whose last member is
  // sessionId does; otherwise it has no session.
  if (m.size() < kKey.size() + 3 || m.compare(m.size() - 2, 2, "\"}") != 0) return "";
  // A key found earlier than the last 160 characters is rejected, so a sessionId nested deep
  // inside params is not taken for the event's own.
  size_t from = m.size() > 160 ? m.size() - 160 : 0;
  size_t at = m.rfind(kKey.data(), std::string::npos, kKey.size());
  if (at == std::string::npos || at < from) return "";
  // Takes the text between the key and the final quote and brace: for example, ,"sessionId":"AB"}
  // gives AB.
  std::string session = m.substr(at + kKey.size(), m.size() - 2 - at - kKey.size());
  // A quote inside means the match spanned more than one string value, so it is discarded.
  return session.find('"') == std::string::npos ? session : "";
}

// The character after the name must be the closing quote, so a longer method name that shares the
// prefix does not match.
bool StartsWithMethod(const std::string& m, std::string_view method) {
  static constexpr std::string_view kPrefix = "{\"method\":\"";
  return m.compare(0, kPrefix.size(), kPrefix) == 0 && m.compare(kPrefix.size(), method.size(), method) == 0 &&
         m.size() > kPrefix.size() + method.size() && m[kPrefix.size() + method.size()] == '"';
}

}  // namespace

// Held by shared_ptr, so Deliver can keep sending to it outside lock_ while Forget erases it from
// clients_.
struct DevToolsHub::Client {
  int slot = 0;
  std::unique_ptr<PipeTransport> transport;
  std::set<long long> attach_ids;  // its Target.attachToTarget commands not answered yet
};

// The browser half's end: what the hub routes to it waits in a queue.
class DevToolsHub::Local : public Transport {
 public:
  explicit Local(DevToolsHub* hub) : hub_(hub) {}
  // Writes go straight upstream. The browser half's ids lie in slot 0's range, so their answers
  // route back to the queue.
  bool Send(const char* data, size_t size) override { return hub_->SendUpstream(std::string(data, size)); }
  using Transport::Send;
  bool Receive(std::string* message) override {
    std::unique_lock<std::mutex> lock(hub_->lock_);
    // Blocks until Route queues a message or the queue is closed by Shutdown, Stop or the end of
    // upstream. Messages already queued are still drained after closing.
    hub_->local_ready_.wait(lock, [this] { return !hub_->local_queue_.empty() || hub_->local_closed_; });
    // The queue is empty here only when it is closed, which reports the end of the connection.
    if (hub_->local_queue_.empty()) return false;
    message->swap(hub_->local_queue_.front());
    hub_->local_queue_.pop_front();
    return true;
  }
  void Shutdown() override {
    std::lock_guard<std::mutex> lock(hub_->lock_);
    // Closing also makes Deliver drop later messages for slot 0.
    hub_->local_closed_ = true;
    hub_->local_ready_.notify_all();
  }

 private:
  DevToolsHub* hub_;
};

bool DevToolsHub::Start(std::unique_ptr<Transport> upstream, std::string* error) {
  // port_ receives the chosen loopback port, which render halves learn through port().
  listener_ = ListenOnLoopback(&port_);
  if (listener_ == INVALID_SOCKET) {
    *error = "no loopback port for the render processes' DevTools connections";
    return false;
  }
  upstream_ = std::move(upstream);
  // Both threads capture this, so Stop, which the destructor also runs, must join them before the
  // hub goes.
  reader_ = std::thread([this] { ReadUpstream(); });
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

void DevToolsHub::Stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // stopping_ makes the acceptor and any worker still in its handshake refuse new clients.
    stopping_ = true;
    // Closing the listener makes the blocked accept fail, so Accept returns.
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
    for (auto& c : clients_) c.second->transport->Shutdown();
    local_closed_ = true;
    local_ready_.notify_all();
    // Workers are taken out under the lock and joined after it is released, because each worker's
    // Forget takes lock_.
    workers.swap(workers_);
  }
  // Shutting upstream ends ReadUpstream's receive loop, so the reader can be joined.
  if (upstream_) upstream_->Shutdown();
  if (acceptor_.joinable()) acceptor_.join();  // no worker starts after this
  if (reader_.joinable()) reader_.join();
  for (auto& w : workers) w.join();
  // Cleared only after every worker has joined, since workers erase from clients_ themselves.
  clients_.clear();
  upstream_.reset();  // closing Chromium's connection ends Chromium
}

std::unique_ptr<Transport> DevToolsHub::LocalClient() { return std::make_unique<Local>(this); }

std::string DevToolsHub::NewToken() {
  // Only the insertion needs the lock. Each token admits one connection and is erased when used.
  std::string token = RandomToken();
  std::lock_guard<std::mutex> lock(lock_);
  tokens_.insert(token);
  return token;
}

bool DevToolsHub::SendUpstream(const std::string& message) {
  // Serializes sends from the browser half, every worker and Forget. It is separate from lock_, so
  // routing does not wait on a slow upstream write.
  std::lock_guard<std::mutex> lock(upstream_send_);
  return upstream_ && upstream_->Send(message);
}

void DevToolsHub::ReadUpstream() {
  std::string message;
  message.reserve(1 << 20);
  while (upstream_->Receive(&message)) Route(message);
  // Chromium's connection ended: so does every client's.
  std::lock_guard<std::mutex> lock(lock_);
  // The browser half's Receive ends once its queue is drained, and each render half's transport is
  // shut.
  local_closed_ = true;
  local_ready_.notify_all();
  for (auto& c : clients_) c.second->transport->Shutdown();
}

void DevToolsHub::Route(std::string& m) {
  long long id = 0;
  int slot = 0;
  if (LeadingId(m, &id)) {
    // The id's range picks the owner. For example, id 33554433 / 16777216 gives slot 2, and any id
    // below 16777216 gives slot 0.
    slot = static_cast<int>(id / kIdRange);
    // Answers to the hub's own detach commands go to nobody.
    if (slot == kOwnSlot) return;
    if (slot != 0) {
      // The answer to a render half's attach names its new session.
      std::lock_guard<std::mutex> lock(lock_);
      auto client = clients_.find(slot);
      // erase succeeds only for a pending attach of that client, so only those answers are parsed,
      // and each one only once.
      if (client != clients_.end() && client->second->attach_ids.erase(id)) {
        rapidjson::Document doc;
        doc.Parse(m.c_str(), m.size());
        const JsonValue* result = doc.IsObject() ? Member(doc, "result") : nullptr;
        std::string session = result ? GetString(*result, "sessionId") : "";
        // From now on, events that carry this session go to this slot.
        if (!session.empty()) owners_[session] = slot;
      }
    }
    // Deliver drops an answer whose slot has no client.
    Deliver(slot, m);
    return;
  }
  // A message without a leading id is an event. Its trailing session, if known, names the owner;
  // otherwise slot stays 0, the browser half.
  std::string session = TrailingSession(m);
  bool attached = StartsWithMethod(m, "Target.attachedToTarget");
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!session.empty()) {
      auto owner = owners_.find(session);
      if (owner != owners_.end()) slot = owner->second;
    }
    // Only attach and detach events are parsed in full, to keep owners_ in step with the sessions
    // Chromium creates and ends.
    if (attached || StartsWithMethod(m, "Target.detachedFromTarget")) {
      rapidjson::Document doc;
      doc.Parse(m.c_str(), m.size());
      const JsonValue* params = doc.IsObject() ? Member(doc, "params") : nullptr;
      std::string child = params ? GetString(*params, "sessionId") : "";
      if (params && attached) {
        const JsonValue* info = Member(*params, "targetInfo");
        auto asked = info ? attaching_.find(GetString(*info, "targetId")) : attaching_.end();
        // A top-level attach to a target that a render half asked for goes to that half. If the
        // target is paused waiting for a debugger, it stays with the browser half and the request
        // stays recorded.
        if (session.empty() && asked != attaching_.end() && !GetBool(*params, "waitingForDebugger")) {
          slot = asked->second;  // a render half's own attach: its business only
          attaching_.erase(asked);
        }
        // A child of an owned session inherits its owner, so the child's events route there too.
        if (slot != 0 && !child.empty()) owners_[child] = slot;  // frames of its page are its too
      } else if (params) {
        // A detached session loses its owner; any later events for it go to the browser half.
        owners_.erase(child);
      }
    }
  }
  Deliver(slot, m);
}

void DevToolsHub::Deliver(int slot, std::string& m) {
  std::shared_ptr<Client> client;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Slot 0 is the in-process queue. The message is moved in by swap, which leaves m empty.
    if (slot == 0) {
      if (local_closed_) return;
      local_queue_.emplace_back();
      local_queue_.back().swap(m);
      local_ready_.notify_one();
      return;
    }
    auto it = clients_.find(slot);
    if (it == clients_.end()) return;  // gone: its sessions are being detached
    client = it->second;
  }
  // Sent outside lock_ through the held shared_ptr, so Forget may drop the entry meanwhile. A
  // failed send, for example on the send timeout, shuts the client so its worker ends.
  if (!client->transport->Send(m)) client->transport->Shutdown();
}

void DevToolsHub::Accept() {
  for (;;) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    // stopping_ is checked and the worker is added under the same lock Stop uses, so no worker is
    // added after Stop has taken workers_.
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) {
      closesocket(s);
      return;
    }
    // The handshake runs on the connection's own thread: a caller that
    // never speaks holds up nobody else.
    workers_.emplace_back([this, s] {
      std::string token;
      auto client = std::make_shared<Client>();
      client->transport = std::make_unique<PipeTransport>(s);
      bool known = ReadLine(s, 64, kHandshakeMs, &token);
      {
        std::lock_guard<std::mutex> lock(lock_);
        // The first line must be a token from NewToken; erasing it makes the token single-use.
        known = known && !stopping_ && tokens_.erase(token) == 1;
        // Tries at most 126 slots round-robin. For example, next_slot_ 126 yields slot 126 and
        // wraps next_slot_ to 1. When every slot is taken, the client gets none and is turned
        // away.
        for (int tries = 0; known && tries < kLastClientSlot && !client->slot; ++tries) {
          int slot = next_slot_;
          next_slot_ = next_slot_ % kLastClientSlot + 1;
          if (!clients_.count(slot)) client->slot = slot;
        }
        if (client->slot) clients_[client->slot] = client;
      }
      if (!client->slot) return;  // closed with its transport: nothing reached Chromium
      DWORD timeout = kClientSendTimeoutMs;
      // The send timeout and the disabled Nagle delay apply only once a client is admitted.
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
      BOOL on = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      // Tells the client its first id: slot 3 gets 50331649, which is 3 * 16777216 + 1.
      std::string first = std::to_string(client->slot * kIdRange + 1) + "\n";
      if (WriteAll(s, first.data(), first.size())) ServeClient(client);
      // Runs whether the greeting failed or the session ended, so an admitted client's slot and
      // sessions are released either way.
      Forget(client->slot);
    });
  }
}

void DevToolsHub::ServeClient(std::shared_ptr<Client> client) {
  std::string m;
  // Valid ids lie strictly between low and high; slot 1, for example, accepts 16777217 to
  // 33554431.
  long long low = static_cast<long long>(client->slot) * kIdRange, high = low + kIdRange;
  while (client->transport->Receive(&m)) {
    long long id = 0;
    // Its own numbers only: an answer must find its way back.
    if (!LeadingId(m, &id) || id <= low || id >= high) continue;
    rapidjson::Document doc;
    doc.Parse(m.c_str(), m.size());
    if (!doc.IsObject()) continue;
    std::string method = GetString(doc, "method");
    // Recording the attach id and the target id lets Route give both the attach answer's session
    // and the matching attachedToTarget event to this client.
    if (method == "Target.attachToTarget") {
      const JsonValue* params = Member(doc, "params");
      std::lock_guard<std::mutex> lock(lock_);
      client->attach_ids.insert(id);
      if (params) attaching_[GetString(*params, "targetId")] = client->slot;
    }
    // The message goes upstream unchanged; a failed upstream send ends this client.
    if (!SendUpstream(m)) break;
  }
}

void DevToolsHub::Forget(int slot) {
  // Sessions are collected under the lock and detached after it is released, since SendUpstream
  // may block.
  std::vector<std::string> sessions;
  {
    std::lock_guard<std::mutex> lock(lock_);
    clients_.erase(slot);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second == slot) {
        sessions.push_back(it->first);
        it = owners_.erase(it);
      } else {
        ++it;
      }
    }
    // The slot's pending attach requests are dropped, so a late attachedToTarget goes to the
    // browser half.
    for (auto it = attaching_.begin(); it != attaching_.end();) it = it->second == slot ? attaching_.erase(it) : ++it;
  }
  // Its sessions must not outlive it: requests paused for it would wait forever.
  for (const std::string& session : sessions) {
    int id;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Ids cycle within slot 127's range, from 2130706433 up to 2147483646, and then wrap; they
      // stay within int.
      id = kOwnSlot * kIdRange + 1 + (next_own_id_++ % (kIdRange - 2));
    }
    SendUpstream(Json().Int("id", id).Str("method", "Target.detachFromTarget")
                     .Raw("params", Json().Str("sessionId", session).Done()).Done());
  }
}

std::unique_ptr<Transport> ConnectToHub(uint16_t port, const std::string& token, int* first_id, std::string* error) {
  // The render half's side of the handshake: it sends the token line, then reads the first id the
  // hub answers with.
  SOCKET s = ConnectToLoopback(port);
  if (s == INVALID_SOCKET) {
    *error = "no connection to the DevTools hub on port " + std::to_string(port);
    return nullptr;
  }
  auto transport = std::make_unique<PipeTransport>(s);
  std::string hello = token + "\n", first;
  // No reply or an empty reply within kHandshakeMs means the hub turned the connection away.
  if (!WriteAll(s, hello.data(), hello.size()) || !ReadLine(s, 16, kHandshakeMs, &first) || first.empty()) {
    *error = "the DevTools hub refused the connection";
    return nullptr;
  }
  *first_id = atoi(first.c_str());
  return transport;
}

}  // namespace chromium
