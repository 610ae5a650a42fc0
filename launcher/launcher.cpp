#include "launcher.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>

#include "basics.h"
#include "pictra_api.h"

namespace ondrel {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring TrimBlanks(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

// The close callback can only reach the launcher through a global: it is a
// plain function pointer handed across the library boundary.
HANDLE g_viewer_closed = nullptr;

void WINAPI OnViewerClosed(int) { SetEvent(g_viewer_closed); }

// Pictra.dll with its three entry points; kept loaded until the process ends,
// since the viewer thread runs inside it.
struct ViewerLibrary {
  PictraInitViewerFn init_viewer = nullptr;
  PictraInitParamFn init_param = nullptr;
  PictraShowViewerFn show_viewer = nullptr;

  bool Load(const std::wstring& path) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return false;
    init_viewer = reinterpret_cast<PictraInitViewerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "InitViewer")));
    show_viewer = reinterpret_cast<PictraShowViewerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "ShowViewer")));
    init_param = reinterpret_cast<PictraInitParamFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "InitParam")));
    return init_viewer && show_viewer && init_param;
  }
};

std::wstring ReadIniString(const std::wstring& ini_path, const wchar_t* key) {
  // 1023 characters: values longer than 1022 are cut, as callers expect.
  wchar_t buffer[1023] = {};
  GetPrivateProfileStringW(L"set", key, L"", buffer, 1023, ini_path.c_str());
  return buffer;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> args;
  if (!line) return args;
  const wchar_t* p = line;

  // The program name: quotes group, backslashes are plain characters.
  std::wstring program;
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') program += *p++;
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') program += *p++;
  }
  args.push_back(program);

  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring arg;
    bool quoted = false;
    while (*p) {
      size_t backslashes = 0;
      while (*p == L'\\') {
        ++backslashes;
        ++p;
      }
      if (*p == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2) {
          arg += L'"';
          ++p;
          continue;
        }
        if (quoted && p[1] == L'"') {
          // Two quotes inside a quoted section: one literal quote, still quoted.
          arg += L'"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg.append(backslashes, L'\\');
      if (!*p || (!quoted && (*p == L' ' || *p == L'\t'))) break;
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

std::wstring JoinArguments(const std::vector<std::wstring>& args) {
  std::wstring joined;
  for (size_t i = 1; i < args.size(); ++i) {
    joined += args[i];
    joined += L' ';
  }
  return TrimBlanks(joined);
}

long ReadNumber(const std::wstring& text) { return wcstol(text.c_str(), nullptr, 10); }

std::wstring TrimFileList(const std::wstring& list) {
  std::wstring trimmed = TrimBlanks(list);
  size_t begin = 0, end = trimmed.size();
  while (begin < end && trimmed[begin] == L'"') ++begin;
  while (end > begin && trimmed[end - 1] == L'"') --end;
  return trimmed.substr(begin, end - begin);
}

std::wstring ReadListFile(const std::wstring& path) {
  std::unique_ptr<FILE, FileCloser> file(_wfopen(path.c_str(), L"rb"));
  if (!file) return std::wstring();
  std::string bytes;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);

  constexpr size_t kMaxLine = 299;
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string collected;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) {
      // An over-long line ends the list: its first 299 bytes are the last entry.
      collected += line.substr(0, kMaxLine);
      collected += '"';
      break;
    }
    if (!line.empty()) {
      collected += line;
      collected += '"';
    }
    pos = end + 1;
  }
  size_t zero = collected.find('\0');
  if (zero != std::string::npos) collected.resize(zero);
  return basics::Utf8ToWide(collected);
}

Request ParseRequest(const std::wstring& joined) {
  Request request;
  std::vector<std::wstring> fields = basics::SplitAt(joined, L'*');
  if (fields.size() < 4) {
    request.exit_code = kExitBadCommand;
    return request;
  }
  long mode = ReadNumber(fields[0]);
  request.opaque = fields[1];
  request.start_index = ReadNumber(fields[3]);
  if (mode == 0) {
    request.file_list = fields[2];
  } else if (mode == 1) {
    request.file_list = ReadListFile(fields[2]);
  } else {
    request.exit_code = kExitBadCommand;
    return request;
  }
  request.file_list = TrimFileList(request.file_list);
  if (request.file_list.empty()) request.exit_code = kExitNoFiles;
  return request;
}

int ReadShowInTaskbar(const std::wstring& ini_path) {
  return static_cast<int>(GetPrivateProfileIntW(L"set", L"showintaskbar", 1, ini_path.c_str()));
}

void ReadViewerSettings(const std::wstring& ini_path, Settings& settings) {
  settings.show_mode = static_cast<int>(GetPrivateProfileIntW(L"set", L"showmode", 0, ini_path.c_str()));
  settings.drag_and_paste =
      static_cast<int>(GetPrivateProfileIntW(L"set", L"candragandpaste", 0, ini_path.c_str()));
  settings.save_name = ReadIniString(ini_path, L"savename");
  settings.title = ReadIniString(ini_path, L"titlename");
  settings.tooltips = ReadIniString(ini_path, L"tooltips");
}

int RunLauncher(const wchar_t* command_line, const std::wstring& folder) {
  Request request = ParseRequest(JoinArguments(SplitCommandLine(command_line)));
  if (request.exit_code != kExitShown) return request.exit_code;

  const std::wstring ini_path = folder + L"pictra.ini";
  Settings settings;
  settings.show_in_taskbar = ReadShowInTaskbar(ini_path);

  ViewerLibrary viewer;
  if (!viewer.Load(folder + L"Pictra.dll")) {
    OutputDebugStringW(L"Ondrel: Pictra.dll or one of its entry points is missing\n");
    return kExitBadCommand;
  }
  // Made before the callback is handed over, so that a close that comes at
  // once cannot be lost.
  g_viewer_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_viewer_closed) return kExitBadCommand;

  viewer.init_viewer(request.opaque.c_str(), settings.show_in_taskbar > 0 ? 1 : 0);
  ReadViewerSettings(ini_path, settings);
  viewer.init_param(pictra::kParamTitle, reinterpret_cast<intptr_t>(settings.title.c_str()));
  viewer.init_param(pictra::kParamSaveName, reinterpret_cast<intptr_t>(settings.save_name.c_str()));
  viewer.init_param(pictra::kParamShowMode, settings.show_mode);
  viewer.init_param(pictra::kParamTooltips, reinterpret_cast<intptr_t>(settings.tooltips.c_str()));
  viewer.init_param(pictra::kParamDragAndPaste, settings.drag_and_paste);
  viewer.init_param(pictra::kParamCloseCallback, reinterpret_cast<intptr_t>(&OnViewerClosed));
  viewer.show_viewer(request.file_list.c_str(), static_cast<int>(request.start_index));

  WaitForSingleObject(g_viewer_closed, INFINITE);
  return kExitShown;
}

}  // namespace ondrel
