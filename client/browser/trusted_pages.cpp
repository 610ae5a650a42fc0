/*
 * Keeps the service's origin key under a mutex, so IsService can run on any thread while
 * TrustService sets it. Both trust calls also register the origin with the engine.
 */
#include "browser/trusted_pages.h"

#include <mutex>

#include "app/config.h"
#include "cef_engine/engine.h"

namespace trusted_pages {

namespace {

std::mutex lock;
std::string& ServiceOrigin() {
  static std::string* origin = new std::string();  // requests may still come while the process ends
  return *origin;
}

}  // namespace

void TrustService() {
  std::wstring login = config::Get(config::kLoginUrl);
  {
    std::lock_guard<std::mutex> hold(lock);
    ServiceOrigin() = cef_engine::OriginKey(login);
  }
  cef_engine::TrustOrigin(login);
}

void Trust(const std::wstring& address) { cef_engine::TrustOrigin(address); }

bool IsService(const std::wstring& address) {
  std::string origin = cef_engine::OriginKey(address);
  std::lock_guard<std::mutex> hold(lock);
  // An empty key never matches, so an address with no origin is never the service, including
  // before TrustService has run.
  return !origin.empty() && origin == ServiceOrigin();
}

}  // namespace trusted_pages
