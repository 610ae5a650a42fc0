// The launcher's command line (its own split, join and fields) and its list
// file. The first byte chooses which; a list file named on the command line
// reads the rest of the input.
#include "fuzz_support.h"
#include "launcher.h"

namespace {
std::string g_list_file;
}

namespace ondrel {
// The list file, from the fuzz input instead of a disk.
std::wstring ReadListFile(const std::wstring&) { return ListFromFileBytes(g_list_file); }
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    std::vector<std::string> pieces = fuzz::Pieces(data + 1, size - 1, '\n', 2);
    g_list_file = pieces.size() > 1 ? pieces[1] : std::string();
    std::wstring line = fuzz::Latin1(pieces[0]);
    std::vector<std::wstring> args = ondrel::SplitCommandLine(line.c_str());
    FUZZ_CHECK(!args.empty());
    ondrel::Request request = ondrel::ParseRequest(ondrel::JoinArguments(args));
    if (request.exit_code == ondrel::kExitShown) {
      FUZZ_CHECK(!request.file_list.empty());
      FUZZ_CHECK(request.file_list.front() != L'"' && request.file_list.back() != L'"');
    }
  } else {
    std::wstring list = ondrel::ListFromFileBytes(fuzz::Bytes(data + 1, size - 1));
    FUZZ_CHECK(list.find(L'\0') == std::wstring::npos);
  }
  return 0;
}
