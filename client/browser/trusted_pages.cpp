#include "browser/trusted_pages.h"

#include "app/config.h"
#include "cef_engine/engine.h"

namespace trusted_pages {

void TrustService() { cef_engine::TrustOrigin(config::Get(config::kLoginUrl)); }

void Trust(const std::wstring& address) { cef_engine::TrustOrigin(address); }

bool IsService(const std::wstring& address) {
  std::string origin = cef_engine::OriginKey(address);
  return !origin.empty() && origin == cef_engine::OriginKey(config::Get(config::kLoginUrl));
}

}  // namespace trusted_pages
