/*
 * Turns the command line into a request, then drives Pictra.dll and blocks until the viewer
 * reports that it closed. RunLauncher splits, joins and parses the arguments, and returns early
 * with any failing exit code. It then reads the taskbar flag, loads the library, creates the close
 * event and calls InitViewer. Next it reads the other ini keys, passes them through InitParam and
 * finally calls ShowViewer. The only shared state is the event in g_viewer_closed, which
 * OnViewerClosed sets from inside the library.
 */
#include "launcher.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>

#include "basics.h"
#include "pictra_api.h"

namespace ondrel {
namespace {

// unique_ptr calls this only for a non-null FILE, so a failed open reaches no fclose.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

// The close callback can only reach the launcher through a global: it is a
// plain function pointer handed across the library boundary.
HANDLE g_viewer_closed = nullptr;

// The int argument is ignored. The event is manual-reset, so once set it stays set for the wait in
// RunLauncher.
void WINAPI OnViewerClosed(int) { SetEvent(g_viewer_closed); }

// Pictra.dll with its three entry points; kept loaded until the process ends,
// since the viewer thread runs inside it.
struct ViewerLibrary {
  PictraInitViewerFn init_viewer = nullptr;
  PictraInitParamFn init_param = nullptr;
  PictraShowViewerFn show_viewer = nullptr;

  // Fails when the library or any of the three names is missing. The module is never freed, not
  // even on failure.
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

std::wstring ReadListFile(const std::wstring& path) {
  std::unique_ptr<FILE, FileCloser> file(_wfopen(path.c_str(), L"rb"));
  if (!file) return std::wstring();
  std::string bytes;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
  return ListFromFileBytes(bytes);
}

// Gives 1 when the file or the key is absent, and RunLauncher turns 1 into a taskbar flag of 1.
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
  // kExitBadCommand and kExitNoFiles return here, before any library is loaded.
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

  // Any value above 0 becomes 1: showintaskbar=2 gives 1, and 0 or -1 gives 0.
  viewer.init_viewer(request.opaque.c_str(), settings.show_in_taskbar > 0 ? 1 : 0);
  ReadViewerSettings(ini_path, settings);
  // The strings go over as pointers into settings, which stays in scope until the wait below ends.
  viewer.init_param(pictra::kParamTitle, reinterpret_cast<intptr_t>(settings.title.c_str()));
  viewer.init_param(pictra::kParamSaveName, reinterpret_cast<intptr_t>(settings.save_name.c_str()));
  viewer.init_param(pictra::kParamShowMode, settings.show_mode);
  viewer.init_param(pictra::kParamTooltips, reinterpret_cast<intptr_t>(settings.tooltips.c_str()));
  viewer.init_param(pictra::kParamDragAndPaste, settings.drag_and_paste);
  viewer.init_param(pictra::kParamCloseCallback, reinterpret_cast<intptr_t>(&OnViewerClosed));
  viewer.show_viewer(request.file_list.c_str(), static_cast<int>(request.start_index));

  // There is no time limit: if the callback never comes, the launcher never exits.
  WaitForSingleObject(g_viewer_closed, INFINITE);
  return kExitShown;
}

}  // namespace ondrel
