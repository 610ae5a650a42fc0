// The update server's release file and version order: reading never fails
// hard, and the version order is a total order consistent with its values.
#include "fuzz_support.h"
#include "update/release_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes = fuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    auto release = update::ReadRelease(bytes);
    if (release) update::VersionValue(release->version);
  } else {
    std::vector<std::string> versions = fuzz::Pieces(data + 1, size - 1, '\n', 2);
    if (versions.size() < 2) return 0;
    std::wstring a = fuzz::Latin1(versions[0]), b = fuzz::Latin1(versions[1]);
    FUZZ_CHECK(update::VersionValue(versions[0]) == update::VersionValue(a));
    FUZZ_CHECK(!(update::IsNewer(a, b) && update::IsNewer(b, a)));
    FUZZ_CHECK(update::IsNewer(a, b) == (update::VersionValue(a) > update::VersionValue(b)));
    FUZZ_CHECK(!update::IsNewer(a, a));
  }
  return 0;
}
