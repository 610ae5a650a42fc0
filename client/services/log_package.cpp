/*
 * Builds a log package: lists the plain files of the log folder, lets Select choose names, and
 * stores each chosen file as a deflated entry of a new ZIP archive in that folder through
 * ZipWriter over minizip. ZipWriter is used in the order Create, any number of Add, then Close,
 * and its destructor closes an archive still open. When Add reports a sharing violation, Build
 * copies the file with full sharing to a tick-count name, stores the copy under the original entry
 * name and deletes the copy. The returned Package tells how many files went in and whether the
 * central directory was written.
 */
#include "services/log_package.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <zip.h>
#include <iowin32.h>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"
#include "services/log_selection.h"

namespace logpack {
namespace {

// Chunk size of both the held-file copy and the reads fed to the archive: 256 KiB.
constexpr DWORD kChunkBytes = 256 * 1024;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// An empty handle on failure, so callers test with !; GetLastError still holds the reason
// afterwards.
FileHandle OpenFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// The folder's file names in the order the file system gives them.
std::vector<std::wstring> Listing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// A copy of a file that its writer holds open: read with every kind of
// sharing allowed, so that the writer is never disturbed.
bool CopyHeldFile(const std::wstring& source, const std::wstring& target) {
  // Full sharing lets this open succeed while the logger keeps its write handle.
  FileHandle in = OpenFile(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!in) return false;
  // CREATE_NEW fails when the target exists, so an existing file is never overwritten.
  FileHandle out = OpenFile(target, GENERIC_WRITE, 0, CREATE_NEW);
  if (!out) return false;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    DWORD read = 0, written = 0;
    if (!ReadFile(in.get(), buffer.data(), kChunkBytes, &read, nullptr)) return false;
    if (read == 0) return true;
    if (!WriteFile(out.get(), buffer.data(), read, &written, nullptr) || written != read) return false;
  }
}

// The last write time in local time, as ZIP dates carry no zone; tm_mon counts from 0, and any
// failed conversion leaves the date all zero.
zip_fileinfo EntryInfo(HANDLE file) {
  zip_fileinfo info{};
  FILETIME written, local;
  SYSTEMTIME t;
  if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
      FileTimeToSystemTime(&local, &t)) {
    info.tmz_date.tm_year = t.wYear;
    info.tmz_date.tm_mon = t.wMonth - 1;
    info.tmz_date.tm_mday = t.wDay;
    info.tmz_date.tm_hour = t.wHour;
    info.tmz_date.tm_min = t.wMinute;
    info.tmz_date.tm_sec = t.wSecond;
  }
  return info;
}

}  // namespace

ZipWriter::~ZipWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

bool ZipWriter::Create(const std::wstring& path) {
  // A writer that already has an archive open refuses a second Create.
  if (zip_) return false;
  zlib_filefunc64_def files;
  fill_win32_filefunc64W(&files);  // wide paths: user folders need not fit the code page
  zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
  return zip_ != nullptr;
}

ZipWriter::AddResult ZipWriter::Add(const std::wstring& file, const std::wstring& entry) {
  if (!zip_) return kFailed;
  // Shared for reading only: a file that is being written is not taken
  // half-way from under its writer.
  FileHandle in = OpenFile(file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // A sharing violation means another handle holds the file without read sharing, which Build
  // answers with a copy; any other error is a plain failure.
  if (!in) return GetLastError() == ERROR_SHARING_VIOLATION ? kCannotOpen : kFailed;
  LARGE_INTEGER size{};
  // The size only decides zip64; a failed query leaves 0.
  GetFileSizeEx(in.get(), &size);
  const zip_fileinfo info = EntryInfo(in.get());
  const std::string name = text::WideToUtf8(entry);
  constexpr uLong kUtf8Names = 1 << 11;  // general purpose flag: the entry name is UTF-8
  // Entries of 4 GiB minus one byte or more need zip64 records: a 5 GB log gives 1, a 2 MB log 0.
  const int zip64 = size.QuadPart >= 0xFFFFFFFFLL ? 1 : 0;
  // A negative window size gives raw deflate without a zlib header, as ZIP entries require.
  if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                              0, kUtf8Names, zip64) != ZIP_OK) {
    return kFailed;
  }
  std::vector<char> buffer(kChunkBytes);
  bool ok = true;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in.get(), buffer.data(), kChunkBytes, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (zipWriteInFileInZip(zip_, buffer.data(), read) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  // The entry is closed even after a read or write failure, so that the archive itself can still
  // be closed.
  ok = zipCloseFileInZip(zip_) == ZIP_OK && ok;
  return ok ? kAdded : kFailed;
}

bool ZipWriter::Close() {
  if (!zip_) return false;
  const bool ok = zipClose(zip_, nullptr) == ZIP_OK;
  // Cleared so that the destructor does not close the archive a second time.
  zip_ = nullptr;
  return ok;
}

Package Build(const std::wstring& folder, std::wstring_view start_date, std::wstring_view end_date,
              std::wstring_view kinds) {
  Package package;
  package.folder = folder.empty() ? paths::LogFolder() + L"\\" : folder;
  if (package.folder.back() != L'\\') package.folder += L'\\';
  wchar_t name[32];
  swprintf(name, 32, L"%d.zip", static_cast<int>(GetTickCount()));
  package.archive_name = name;
  package.archive_path = package.folder + package.archive_name;

  ZipWriter zip;
  if (!zip.Create(package.archive_path)) {
    CLog::OutPutInfo("log package: cannot create " + text::WideToUtf8(package.archive_path));
    // The package comes back with written false and count 0.
    return package;
  }
  // The listing is taken after Create, so it includes the new archive, but a ".zip" name matches
  // no kind.
  for (const std::wstring& file : Select(Listing(package.folder), start_date, end_date, kinds)) {
    const std::wstring path = package.folder + file;
    ZipWriter::AddResult result = zip.Add(path, file);
    if (result == ZipWriter::kCannotOpen) {
      // The logger holds it: store a copy under the file's own name.
      swprintf(name, 32, L"%d_debug.log", static_cast<int>(GetTickCount()));
      const std::wstring copy = package.folder + name;
      result = CopyHeldFile(path, copy) ? zip.Add(copy, file) : ZipWriter::kFailed;
      // The copy is removed whether or not it was stored.
      DeleteFileW(copy.c_str());
    }
    if (result == ZipWriter::kAdded) {
      ++package.count;
    } else {
      CLog::OutPutInfo("log package: could not store " + text::WideToUtf8(file));
    }
  }
  package.written = zip.Close();
  return package;
}

}  // namespace logpack
