// Plays the user's web browser: appends each argument it was started with,
// one per line in UTF-8, to "browser_args.txt" beside itself.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file = path;
  file = file.substr(0, file.rfind(L'\\') + 1) + L"browser_args.txt";
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  FILE* f = _wfopen(file.c_str(), L"ab");
  if (!f) return 1;
  for (int i = 1; i < count; ++i) {
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, utf8, sizeof utf8, nullptr, nullptr);
    if (n > 0) fwrite(utf8, 1, n - 1, f);
    fputc('\n', f);
  }
  fclose(f);
  LocalFree(args);
  return 0;
}
