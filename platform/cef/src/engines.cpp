// The engine registry and the scheme registrar.
#include "src/engines.h"

#include <map>
#include <mutex>
#include <set>

#include "cef_engine/scripted_internal.h"
#include "include/cef_scheme.h"

namespace cef_impl {

namespace {

struct Factories {
  cef_engine::BrowserEngineFactory browser;
  cef_engine::RendererEngineFactory renderer;
};

// Maps engine names to their factory pair. It starts with "scripted" registered and selected, and
// RegisterEngine may replace either.
struct Registry {
  std::mutex lock;
  std::map<std::wstring, Factories> engines{{L"scripted", {&scripted::CreateBrowserEngine, &scripted::CreateRendererEngine}}};
  std::wstring selected = L"scripted";
};

Registry& TheRegistry() {
  // Allocated once and never deleted, so the registry stays valid during static destruction.
  static Registry* registry = new Registry();
  return *registry;
}

// Records only scheme names and ignores the option flags. A name already added returns false, and
// since each RegisterSchemes call builds a fresh registrar, names never carry over between calls.
class SchemeRegistrar : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, bool, bool, bool, bool, bool, bool, bool) override {
    return schemes_.insert(scheme_name.ToWString()).second;
  }

 private:
  std::set<std::wstring> schemes_;
};

}  // namespace

std::wstring SelectedEngineName() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.selected;
}

// An unknown name yields null. The factory runs while the non-recursive lock is held, so a factory
// that calls back into the registry would deadlock.
std::unique_ptr<cef_engine::BrowserEngine> CreateBrowserEngine(const std::wstring& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.engines.find(name);
  return it == r.engines.end() ? nullptr : it->second.browser();
}

std::unique_ptr<cef_engine::RendererEngine> CreateRendererEngine(const std::wstring& name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.engines.find(name);
  return it == r.engines.end() ? nullptr : it->second.renderer();
}

void RegisterSchemes(CefRefPtr<CefApp> app) {
  if (!app) return;
  SchemeRegistrar registrar;
  app->OnRegisterCustomSchemes(&registrar);
}

}  // namespace cef_impl

namespace cef_engine {

void RegisterEngine(const char* name, BrowserEngineFactory browser, RendererEngineFactory renderer) {
  cef_impl::Registry& r = cef_impl::TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.engines[CefString(name).ToWString()] = {browser, renderer};
}

// The name is not checked against the registered engines; an unknown name later makes the Create
// functions return null.
void SelectEngine(const char* name) {
  cef_impl::Registry& r = cef_impl::TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.selected = CefString(name).ToWString();
}

}  // namespace cef_engine
