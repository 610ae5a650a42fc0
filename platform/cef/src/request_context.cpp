// Request contexts, their shared preferences, and cookie managers.
#include "src/request_context.h"

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "src/browser_process.h"
#include "src/debug_log.h"

namespace cef_impl {

namespace {

// Preferences belong to a storage: contexts that share storage share them.
std::map<int, std::map<std::wstring, CefRefPtr<CefValue>>>& Preferences() {
  // Heap-allocated and never freed, so the map stays usable during static destruction. It is keyed
  // first by storage id, then by preference name, and only ResetRequestContexts empties it.
  static auto* prefs = new std::map<int, std::map<std::wstring, CefRefPtr<CefValue>>>();
  return *prefs;
}

// Only "proxy" is registered. HasPreference, CanSetPreference and SetPreference all answer from
// this one test, so every other name is refused.
bool IsKnownPreference(const std::wstring& name) { return name == L"proxy"; }

// Checks a value for a known preference the way the browser's own store does.
bool CheckPreference(const std::wstring& name, CefRefPtr<CefValue> value, std::string* error) {
  // Names other than "proxy" fall through to true; SetPreference has already refused unknown names
  // before calling this.
  if (name == L"proxy") {
    CefRefPtr<CefDictionaryValue> dict = value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
    if (!dict) {
      *error = "proxy preference must be a dictionary";
      return false;
    }
    static const std::set<std::wstring> modes = {L"direct", L"auto_detect", L"pac_script", L"fixed_servers", L"system"};
    std::wstring mode = dict->GetString("mode").ToWString();
    // The type test catches a "mode" that is missing or not a string. Example: {"mode":
    // "fixed_servers"} passes here but fails below unless "server" is also a string.
    if (dict->GetType("mode") != VTYPE_STRING || !modes.count(mode)) {
      *error = "proxy preference has an unknown mode";
      return false;
    }
    if (mode == L"fixed_servers" && dict->GetType("server") != VTYPE_STRING) {
      *error = "proxy preference with fixed_servers needs a server";
      return false;
    }
    if (mode == L"pac_script" && dict->GetType("pac_url") != VTYPE_STRING) {
      *error = "proxy preference with pac_script needs a pac_url";
      return false;
    }
  }
  return true;
}

// With a browser process, the callback goes through the UI task queue, so it runs after the caller
// returns. Without one (before initialize or after shutdown), it runs at once, inside the caller.
void RunCompletion(CefRefPtr<CefCompletionCallback> callback) {
  if (!callback) return;
  if (BrowserProcess* p = BrowserProcess::Get()) {
    p->PostUiTask([callback] { callback->OnComplete(); });
  } else {
    callback->OnComplete();
  }
}

template <typename F>
void RunLater(F task) {
  if (BrowserProcess* p = BrowserProcess::Get()) p->PostUiTask(task);
  else task();
}

std::wstring HostOf(const std::wstring& url) {
  size_t start = url.find(L"://");
  start = start == std::wstring::npos ? 0 : start + 3;
  size_t end = url.find_first_of(L":/?#", start);
  return url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// In-memory cookie store keyed by (domain, path, name), so a later SetCookie with the same three
// values replaces the earlier cookie. The path given at construction is only reported back by
// GetStoragePath.
class CookieManagerImpl : public CefCookieManager {
 public:
  CookieManagerImpl(const std::wstring& path, bool persist_session) : path_(path), persist_session_(persist_session) {}

  CefString GetStoragePath() override { return path_; }

  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
    if (!visitor) return false;
    // The snapshot is taken now, so the later visit sees the store as it was at the call. Removals
    // the visitor asks for are applied to the live map by key.
    std::vector<CefCookie> snapshot;
    for (auto& c : cookies_) snapshot.push_back(c.second);
    // self keeps the manager alive until the posted visit has run.
    CefRefPtr<CookieManagerImpl> self = this;
    RunLater([self, visitor, snapshot] {
      int total = static_cast<int>(snapshot.size());
      // Index and total come from the snapshot. The loop stops after the first Visit that returns
      // false, but a removal requested by that same call is still applied.
      for (int i = 0; i < total; ++i) {
        bool remove = false;
        bool go_on = visitor->Visit(snapshot[i], i, total, remove);
        if (remove) self->cookies_.erase(Key(snapshot[i]));
        if (!go_on) break;
      }
    });
    return true;
  }

  bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) override {
    CefCookie c = cookie;
    std::wstring host = HostOf(url.ToWString());
    // A cookie with neither name nor value is not stored. The callback still gets false, and the
    // method itself returns true.
    bool ok = !CefString(&c.name).empty() || !CefString(&c.value).empty();
    if (CefString(&c.domain).empty()) CefString(&c.domain) = host;
    if (CefString(&c.path).empty()) CefString(&c.path) = L"/";
    if (ok) cookies_[Key(c)] = c;
    if (callback) RunLater([callback, ok] { callback->OnComplete(ok); });
    return true;
  }

  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    std::wstring host = HostOf(url.ToWString());
    int deleted = 0;
    for (auto it = cookies_.begin(); it != cookies_.end();) {
      // An empty url matches every cookie. Otherwise the domain must equal the host or "." + host,
      // so a cookie for "x.h" is kept when deleting for "h". An empty name matches all names.
      bool match = url.empty() || std::get<0>(it->first) == host || std::get<0>(it->first) == L"." + host;
      if (match && !cookie_name.empty()) match = std::get<2>(it->first) == cookie_name.ToWString();
      if (match) {
        // erase returns the next iterator, which keeps the loop valid while removing.
        it = cookies_.erase(it);
        ++deleted;
      } else {
        ++it;
      }
    }
    if (callback) RunLater([callback, deleted] { callback->OnComplete(deleted); });
    return true;
  }

  // Nothing is written anywhere; the callback is only scheduled.
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    RunCompletion(callback);
    return true;
  }

 private:
  using CookieKey = std::tuple<std::wstring, std::wstring, std::wstring>;  // domain, path, name
  // The tuple order decides the map order, and so the order VisitAllCookies reports: domain, then
  // path, then name.
  static CookieKey Key(const CefCookie& c) {
    return CookieKey(CefString(&c.domain).ToWString(), CefString(&c.path).ToWString(), CefString(&c.name).ToWString());
  }

  std::wstring path_;
  bool persist_session_;
  std::map<CookieKey, CefCookie> cookies_;
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

// Created lazily by GetGlobalManager. ResetRequestContexts sets it to null, so the next
// GetGlobalManager call creates a fresh, empty manager.
CefRefPtr<CefCookieManager>& GlobalCookieManager() {
  static auto* manager = new CefRefPtr<CefCookieManager>();
  return *manager;
}

// A context is little more than a storage id. Contexts with equal ids read and write the same
// Preferences() entry and report IsSharingWith each other.
class RequestContextImpl : public CefRequestContext {
 public:
  RequestContextImpl(int storage_id, const std::wstring& cache_path, bool global,
                     CefRefPtr<CefRequestContextHandler> handler)
      : storage_id_(storage_id), cache_path_(cache_path), global_(global), handler_(handler) {}

  int storage_id() const { return storage_id_; }

  bool IsSame(CefRefPtr<CefRequestContext> other) override { return other.get() == this; }
  bool IsSharingWith(CefRefPtr<CefRequestContext> other) override {
    // StorageIdOf gives 0 for contexts not made by this layer, so such a context counts as sharing
    // only with a context whose id is 0.
    return other && StorageIdOf(other) == storage_id_;
  }
  bool IsGlobal() override { return global_; }
  CefRefPtr<CefRequestContextHandler> GetHandler() override { return handler_; }
  CefString GetCachePath() override { return cache_path_; }

  // The handler's manager takes priority; otherwise the global one is used. The manager is
  // returned at once, while the callback is scheduled.
  CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) override {
    CefRefPtr<CefCookieManager> manager = handler_ ? handler_->GetCookieManager() : nullptr;
    if (!manager) manager = CefCookieManager::GetGlobalManager(nullptr);
    RunCompletion(callback);
    return manager;
  }

  bool HasPreference(const CefString& name) override { return IsKnownPreference(name.ToWString()); }

  // Returns a copy, so changes the caller makes to it do not reach the store. Note that operator[]
  // creates an empty map for this storage on first read.
  CefRefPtr<CefValue> GetPreference(const CefString& name) override {
    auto& prefs = Preferences()[storage_id_];
    auto it = prefs.find(name.ToWString());
    return it == prefs.end() ? nullptr : it->second->Copy();
  }

  bool CanSetPreference(const CefString& name) override { return IsKnownPreference(name.ToWString()); }

  // The steps run in order: thread, registration, value check, then engine. The local map changes
  // only after the engine accepts, so a refused value leaves the old one in place. A null value
  // removes the preference.
  bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) override {
    std::wstring key = name.ToWString();
    BrowserProcess* process = BrowserProcess::Get();
    if (!process || !process->OnUiThread()) {
      error = "preferences can only be set on the UI thread";
      return false;
    }
    if (!IsKnownPreference(key)) {
      error = "Trying to modify an unregistered preference: " + name.ToString();
      return false;
    }
    std::string why;
    if (value && !CheckPreference(key, value, &why)) {
      error = why;
      return false;
    }
    // The engine and the map both get this copy, so later changes to value reach neither.
    CefRefPtr<CefValue> copy = value ? value->Copy() : nullptr;
    if (!process->engine()->SetPreference(storage_id_, name.ToString(), copy, &why)) {
      error = why;
      return false;
    }
    if (copy) Preferences()[storage_id_][key] = copy;
    else Preferences()[storage_id_].erase(key);
    LogInfo("preference " + name.ToString() + " set for storage " + std::to_string(storage_id_));
    return true;
  }

 private:
  int storage_id_;
  std::wstring cache_path_;
  bool global_;
  CefRefPtr<CefRequestContextHandler> handler_;
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

}  // namespace

// Global contexts have no handler and report IsGlobal true.
CefRefPtr<CefRequestContext> NewGlobalContext(int storage_id, const std::wstring& cache_path) {
  return new RequestContextImpl(storage_id, cache_path, true, nullptr);
}

// dynamic_cast returns null for other implementations, which turns them into id 0.
int StorageIdOf(CefRefPtr<CefRequestContext> context) {
  auto* impl = dynamic_cast<RequestContextImpl*>(context.get());
  return impl ? impl->storage_id() : 0;
}

// Contexts already handed out keep their storage id, but afterwards they find no stored
// preferences.
void ResetRequestContexts() {
  Preferences().clear();
  GlobalCookieManager() = nullptr;
}

}  // namespace cef_impl

using cef_impl::BrowserProcess;

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  BrowserProcess* p = BrowserProcess::Get();
  return p ? p->global_context() : nullptr;
}

CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(CefRefPtr<CefRequestContext> other,
                                                              CefRefPtr<CefRequestContextHandler> handler) {
  // A null other means the global context. The new context takes over other's storage id and cache
  // path, so it sees the same preferences. Returns null when there is no browser process.
  if (!other) other = GetGlobalContext();
  if (!other) return nullptr;
  CefRefPtr<CefRequestContext> context =
      new cef_impl::RequestContextImpl(cef_impl::StorageIdOf(other), other->GetCachePath().ToWString(), false, handler);
  // OnRequestContextInitialized is posted to the UI thread. It is never called when no browser
  // process exists.
  if (handler) {
    if (BrowserProcess* p = BrowserProcess::Get()) {
      p->PostUiTask([handler, context] { handler->OnRequestContextInitialized(context); });
    }
  }
  return context;
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  auto& global = cef_impl::GlobalCookieManager();
  // Built on first use from the settings' cache path and session-cookie flag; without a browser
  // process these are an empty path and false. Later calls return the same object until
  // ResetRequestContexts runs.
  if (!global) {
    std::wstring path;
    bool persist = false;
    if (BrowserProcess* p = BrowserProcess::Get()) {
      path = CefString(&p->settings().cache_path).ToWString();
      persist = p->settings().persist_session_cookies != 0;
    }
    global = new cef_impl::CookieManagerImpl(path, persist);
  }
  cef_impl::RunCompletion(callback);
  return global;
}

CefRefPtr<CefCookieManager> CefCookieManager::CreateManager(const CefString& path, bool persist_session_cookies,
                                                            CefRefPtr<CefCompletionCallback> callback) {
  CefRefPtr<CefCookieManager> manager = new cef_impl::CookieManagerImpl(path.ToWString(), persist_session_cookies);
  cef_impl::RunCompletion(callback);
  return manager;
}

// Each C entry point returns a raw pointer carrying one extra reference that the caller then owns.
// The AddRef keeps the object alive after the smart pointer goes away. Returns null when there is
// no context.
extern "C" CefRequestContext* cef_request_context_get_global_context() {
  CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
  if (context) context->AddRef();
  return context.get();
}

extern "C" CefRequestContext* cef_create_context_shared(CefRequestContext* other, CefRequestContextHandler* handler) {
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(other, handler);
  if (context) context->AddRef();
  return context.get();
}

extern "C" CefCookieManager* cef_cookie_manager_create_manager(const cef_string_t* path, int persist_session_cookies,
                                                               CefCompletionCallback* callback) {
  CefRefPtr<CefCookieManager> manager =
      CefCookieManager::CreateManager(CefString(path), persist_session_cookies != 0, callback);
  // CreateManager always builds a new manager, so no null check is needed before AddRef.
  manager->AddRef();
  return manager.get();
}
