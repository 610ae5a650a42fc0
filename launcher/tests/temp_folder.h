// A fresh folder under the temporary folder for one test, removed afterwards.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

class TempFolder {
 public:
  // The process id and a per-process counter keep the folders of parallel processes and successive
  // tests apart.
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    path_ = std::wstring(base) + L"ondrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    // Drops the trailing backslash, since pFrom names the folder itself.
    std::wstring from = path_.substr(0, path_.size() - 1);
    from.push_back(L'\0');  // double-terminated list
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Deletes the folder with everything in it, without confirmation or progress windows.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + name; }

  // Overwrites any existing file. The path is returned even when opening fails.
  std::wstring Write(const std::wstring& name, const std::string& bytes) const {
    std::wstring file = File(name);
    FILE* f = _wfopen(file.c_str(), L"wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return file;
  }

 private:
  std::wstring path_;
};
