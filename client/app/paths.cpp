/*
 * Resolves the executable's folder and the user's shell data folders. It also provides folder
 * tests, folder creation, recursive copy and delete, cache cleanup, version lookup and file tests
 * on the Win32 file API. Directory listings go through FindHandle, whose deleter closes the search
 * handle on every return path; a failed search yields an empty handle, so callers test it like a
 * pointer. Narrow-string overloads convert from the local code page and forward to the wide
 * versions.
 */
#include "app/paths.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/text.h"

namespace paths {
namespace {

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// Maps INVALID_HANDLE_VALUE to null; otherwise the unique_ptr deleter would run FindClose on it.
FindHandle FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW* data) {
  HANDLE h = FindFirstFileW(pattern.c_str(), data);
  return FindHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool IsDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

std::wstring ModulePath() {
  // Long paths are allowed: grow the buffer until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the name was cut. For example, a 260-character
    // result in a 260-character buffer doubles the buffer to 520 and tries again.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  // Trailing separators are stripped so that callers can append "\name" themselves.
  std::wstring folder = buffer;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::wstring DropTrailingSeparator(std::wstring_view path) {
  std::wstring p(path);
  // Only one separator is dropped: a path ending in two backslashes keeps one.
  if (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  return p;
}

}  // namespace

std::wstring ExeFolder() {
  std::wstring path = ModulePath();
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ExeFolderSlash() { return ExeFolder() + L"\\"; }

std::string ExeFolderSlashNarrow() { return text::WideToLocal(ExeFolderSlash()); }

std::wstring LocalData() { return ShellFolder(CSIDL_LOCAL_APPDATA); }
std::wstring RoamingData() { return ShellFolder(CSIDL_APPDATA); }
std::wstring LogFolder() { return LocalData() + L"\\talvo\\log"; }
std::wstring TempFolder() { return LocalData() + L"\\talvo\\temp\\"; }

bool FolderExists(std::wstring_view path) {
  std::wstring p = DropTrailingSeparator(path);
  if (p.empty()) return false;
  WIN32_FIND_DATAW data;
  FindHandle find = FindFirst(p, &data);
  // FindFirstFile on the bare path returns the entry itself, not its content.
  if (find) return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A drive root ("C:") has no entry of its own.
  DWORD attributes = GetFileAttributesW(p.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(std::string_view path) { return FolderExists(text::LocalToWide(path)); }

bool CreateFolder(std::wstring_view path) {
  if (FolderExists(path)) return true;
  std::wstring p = DropTrailingSeparator(path);
  auto make = [](const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  };
  // Each prefix ending before a backslash is created in turn, and levels that exist already just
  // fail. For C:\a\b that is "C:", then "C:\a", then "C:\a\b" below.
  for (size_t i = p.find(L'\\'); i != std::wstring::npos; i = p.find(L'\\', i + 1)) {
    if (i > 0) make(p.substr(0, i));
  }
  make(p);
  // The result is checked afresh, so a folder that already existed or that another process created
  // still counts as success.
  return FolderExists(p);
}

bool CreateFolder(std::string_view path) { return CreateFolder(text::LocalToWide(path)); }

int CopyFolder(const std::wstring& source, const std::wstring& target) {
  if (source.empty() || target.empty()) return kCopyMissingPath;
  // A failure here is ignored, since an existing target is the usual case.
  CreateDirectoryW(target.c_str(), nullptr);
  WIN32_FIND_DATAW entry;
  FindHandle find = FindFirst(source + L"\\*.*", &entry);
  if (!find) return kCopyUnlistable;
  do {
    if (IsDots(entry.cFileName)) continue;
    std::wstring from = source + L"\\" + entry.cFileName;
    std::wstring to = target + L"\\" + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Sub-folder results are not propagated; the call still returns kCopyDone.
      CopyFolder(from, to);
      continue;
    }
    // A copy made earlier carries its source's size and time: that file is
    // in place already, and copying it again (the viewer's libraries, at
    // every start) would only cost time.
    WIN32_FILE_ATTRIBUTE_DATA present;
    if (GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &present) &&
        !(present.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && present.nFileSizeHigh == entry.nFileSizeHigh &&
        present.nFileSizeLow == entry.nFileSizeLow &&
        CompareFileTime(&present.ftLastWriteTime, &entry.ftLastWriteTime) == 0)
      continue;
    // A file in use (a running viewer) cannot be replaced: skip it.
    FILE* in = _wfopen(from.c_str(), L"rb");
    if (!in) continue;
    FILE* out = _wfopen(to.c_str(), L"wb");
    bool whole = false;
    if (out) {
      char block[4096];
      size_t n;
      whole = true;
      while ((n = fread(block, 1, sizeof block, in)) > 0) {
        if (fwrite(block, 1, n, out) != n) {
          whole = false;
          break;
        }
      }
      // A copy counts as whole only when every block was written, reading ended without error, and
      // the close flushed.
      whole = whole && !ferror(in);
      if (fclose(out) != 0) whole = false;
    }
    fclose(in);
    if (whole) {
      HANDLE copy = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (copy != INVALID_HANDLE_VALUE) {
        // Stamping the source's write time is what lets the size-and-time test skip this file next
        // time; a partial copy keeps its fresh time and is copied again.
        SetFileTime(copy, nullptr, nullptr, &entry.ftLastWriteTime);
        CloseHandle(copy);
      }
    }
  } while (FindNextFileW(find.get(), &entry));
  return kCopyDone;
}

void DeleteFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  if (FindHandle find = FindFirst(folder + L"\\*.*", &entry)) {
    do {
      // Skipping the dot entries keeps the recursion from climbing to the parent.
      if (_wcsicmp(entry.cFileName, L".") == 0 || _wcsicmp(entry.cFileName, L"..") == 0) continue;
      std::wstring path = folder + L"\\" + entry.cFileName;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteFolder(path);
      } else {
        // Clearing read-only and other attributes lets DeleteFile remove the file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &entry));
  }
  // Runs after the contents are gone; it fails when any entry could not be deleted.
  RemoveDirectoryW(folder.c_str());
}

bool CleanLegacyCacheIn(const std::wstring& base, const std::wstring& name) {
  WIN32_FIND_DATAW entry;
  FindHandle find = FindFirst(base + name + L"\\*.*", &entry);
  if (!find) return false;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Recursion goes only into GPUCache and reuses base, so the name grows to name\GPUCache.
      if (wcscmp(entry.cFileName, L"GPUCache") == 0) CleanLegacyCacheIn(base, name + L"\\GPUCache");
      continue;
    }
    if (wcscmp(entry.cFileName, L"ChromeDWriteFontCache") == 0) continue;
    DeleteFileW((base + name + L"\\" + entry.cFileName).c_str());
  } while (FindNextFileW(find.get(), &entry));
  return true;
}

bool CleanLegacyCache(const std::string& name) {
  return CleanLegacyCacheIn(LocalData() + L"\\Talvo\\", text::LocalToWide(name));
}

std::string FileVersion() {
  std::wstring module = ModulePath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(module.c_str(), &ignored);
  // Zero means there is no version resource or the query failed.
  if (size == 0) return {};
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(module.c_str(), 0, size, info.data())) return {};
  wchar_t* value = nullptr;
  UINT length = 0;
  // Only the one string table named here is read.
  if (!VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\FileVersion",
                      reinterpret_cast<void**>(&value), &length) ||
      !value) {
    return {};
  }
  return text::WideToLocal(value);
}

bool FileExists(std::wstring_view path) {
  if (path.empty()) return false;
  std::wstring p(path);
  // Opening for read, while sharing read and write, tests access as well as existence: a file that
  // cannot be opened counts as missing.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace paths
