// Equality of two JSON values for the fuzz targets: members in order (a
// member name may repeat, which RapidJSON's own comparison does not allow for).
#pragma once

#include <rapidjson/document.h>

#include <cmath>

namespace fuzz {

// Equal values; numbers written and read back may differ in their last bits
// (RapidJSON's reader is not exact by default).
inline bool Same(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (a.IsDouble() || b.IsDouble()) {
      double x = a.GetDouble(), y = b.GetDouble();
      return x == y || std::fabs(x - y) <= 1e-12 * std::fmax(std::fabs(x), std::fabs(y));
    }
    return a == b;
  }
  if (a.GetType() != b.GetType()) return false;
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto m = a.MemberBegin(), n = b.MemberBegin(); m != a.MemberEnd(); ++m, ++n)
      if (!(m->name == n->name) || !Same(m->value, n->value)) return false;
    return true;
  }
  return a == b;
}

}  // namespace fuzz
