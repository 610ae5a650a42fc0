// The viewer list's round trip: items as a page gives them, the dispatcher's
// list and the launcher's command line, the launcher's own parsing, and the
// viewer's list reading. Every item written comes back as it went in.
#include "basics.h"
#include "browser/dispatcher.h"
#include "fuzz_support.h"
#include "launcher.h"
#include "media_types.h"

namespace ondrel {
// Only the list itself travels on the command line here (mode 0).
std::wstring ReadListFile(const std::wstring&) { return std::wstring(); }
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Pieces of UTF-16 text separated by 0x1F: address, type, address, type...
  std::vector<dispatch::ViewerItem> items;
  std::wstring text = fuzz::Units(data + 1, size - 1);
  std::vector<std::wstring> pieces(1);
  for (wchar_t c : text) {
    if (c == 0x1F) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) items.push_back({pieces[i], pieces[i + 1]});
  const int index = static_cast<int8_t>(data[0]);

  dispatch::ViewerList list = dispatch::BuildViewerList(items, index);
  FUZZ_CHECK(list.left_out >= 0 && static_cast<size_t>(list.left_out) <= items.size());
  std::vector<dispatch::ViewerItem> written;
  for (const auto& item : items) {
    if (dispatch::BuildViewerList({item}, 0).left_out == 0) written.push_back(item);
  }
  FUZZ_CHECK(written.size() == items.size() - list.left_out);

  const std::wstring line = L"\"C:\\Program Files\\pictra\\Ondrel.exe\" " + dispatch::LauncherCommandLine(list);
  ondrel::Request request = ondrel::ParseRequest(ondrel::JoinArguments(ondrel::SplitCommandLine(line.c_str())));
  if (written.empty()) {
    FUZZ_CHECK(request.exit_code == ondrel::kExitNoFiles);
    return 0;
  }
  FUZZ_CHECK(request.exit_code == ondrel::kExitShown);
  FUZZ_CHECK(request.opaque == dispatch::kLauncherPassThrough);
  FUZZ_CHECK(request.start_index == list.index);

  // The viewer splits its list at quotes, each entry at its first comma.
  std::vector<std::wstring> parts = basics::SplitAt(request.file_list, L'"');
  FUZZ_CHECK(parts.size() == written.size());
  for (size_t i = 0; i < parts.size(); ++i) FUZZ_CHECK(parts[i] == written[i].address + L"," + written[i].type);
  std::vector<std::wstring> entries = pictra::ParseFileList(request.file_list);
  FUZZ_CHECK(entries.size() == written.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(entries[i].compare(0, written[i].address.size(), written[i].address) == 0);
    FUZZ_CHECK(dispatch::IsViewerAddress(written[i].address));
    FUZZ_CHECK(written[i].address.compare(0, 2, L"\\\\") != 0 && written[i].address.compare(0, 2, L"//") != 0);
  }
  return 0;
}
