#include "update/pending_update.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"

namespace update {
namespace {

// Copy buffer size: a 1000-byte file takes four reads (256, 256, 256, 232).
constexpr size_t kChunk = 256;

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};
using Find = std::unique_ptr<void, FindCloser>;

bool IsDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }
bool IsLink(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Calls visit for every entry of folder but "." and "..".
template <class Visit>
bool ForEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW entry;
  // A folder that cannot be listed returns false without any visit, and CopyTree counts that as
  // incomplete.
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return false;
  Find find(h);
  do {
    if (!IsDots(entry.cFileName)) visit(entry);
  } while (FindNextFileW(find.get(), &entry));
  return true;
}

// Creates or truncates the target. Any open, write or read error gives false, and File closes both
// files on every return.
bool CopyFile256(const std::wstring& from, const std::wstring& to) {
  File in(_wfopen(from.c_str(), L"rb"));
  if (!in) return false;
  File out(_wfopen(to.c_str(), L"wb"));
  if (!out) return false;
  char chunk[kChunk];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in.get())) > 0) {
    if (fwrite(chunk, 1, n, out.get()) != n) return false;
  }
  return !ferror(in.get()) && fflush(out.get()) == 0;
}

// A folder that is no link.
bool IsPlainFolder(const std::wstring& path) {
  // A missing path or a plain file named temp fails here, so it counts as no pending update.
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Copies the tree under source into target; false when something was not copied.
bool CopyTree(const std::wstring& source, const std::wstring& target) {
  bool complete = true;
  // Failures are collected in complete rather than ending the walk, so every other file is still
  // copied.
  bool listed = ForEachEntry(source, [&](const WIN32_FIND_DATAW& entry) {
    std::wstring from = source + L"\\" + entry.cFileName;
    std::wstring to = target + L"\\" + entry.cFileName;
    if (IsLink(entry)) {
      CLog::OutPutInfo("update: link left out of the pending update: " + text::WideToUtf8(from));
    } else if (IsFolder(entry)) {
      // A folder that cannot be created is not entered, so none of its files are copied.
      if (!paths::CreateFolder(to)) {
        CLog::OutPutInfo("update: cannot create " + text::WideToUtf8(to));
        complete = false;
      } else if (!CopyTree(from, to)) {
        complete = false;
      }
    } else if (!CopyFile256(from, to)) {
      CLog::OutPutInfo("update: cannot replace " + text::WideToUtf8(to));
      complete = false;
    }
  });
  return listed && complete;
}

// Removes a folder and what it holds; a link inside is removed itself,
// never what it points to.
void RemoveTree(const std::wstring& folder) {
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    std::wstring path = folder + L"\\" + entry.cFileName;
    // Only real folders are entered. A folder link is deleted as an entry, so what it points to is
    // untouched.
    if (IsFolder(entry) && !IsLink(entry)) {
      RemoveTree(path);
    } else if (IsFolder(entry)) {
      // A folder link; some systems remove it as a file.
      if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
    } else {
      // Clears a read-only attribute, which would make DeleteFileW fail. Failures are ignored
      // here.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  });
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

PendingUpdate ApplyPendingUpdate(const std::wstring& install_folder) {
  const std::wstring temp = install_folder + L"\\temp";
  const std::wstring unzip = temp + L"\\unzip";
  // Also rejects a link in place of temp or unzip.
  if (!IsPlainFolder(temp) || !IsPlainFolder(unzip)) return PendingUpdate::kNone;
  if (!CopyTree(unzip, install_folder)) {
    CLog::OutPutInfo("update: pending update kept for the next start");
    return PendingUpdate::kKept;
  }
  RemoveTree(temp);
  // A partial removal changes only the log line; the result stays kApplied.
  CLog::OutPutInfo(GetFileAttributesW(temp.c_str()) == INVALID_FILE_ATTRIBUTES
                       ? "update: pending update applied"
                       : "update: pending update applied, but temp could not be removed");
  return PendingUpdate::kApplied;
}

}  // namespace update
