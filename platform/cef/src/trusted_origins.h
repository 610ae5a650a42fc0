// The origins whose pages may use the native functions of the registered
// extensions, as the client named them (cef_engine::TrustOrigin). The browser
// process keeps the list and hands it to every render process; a render
// process keeps the copy it was given. Any thread.
#pragma once

#include <string>
#include <vector>

namespace cef_impl {

class TrustedOrigins {
 public:
  // The browser process's list, or a render process's copy of it.
  static TrustedOrigins& Get();

  // True when key (cef_engine::OriginKey) is new.
  bool Add(const std::string& key);
  void Replace(std::vector<std::string> keys);
  bool Contains(const std::string& key) const;
  std::vector<std::string> All() const;
};

}  // namespace cef_impl
