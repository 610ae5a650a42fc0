// The log package: a selection of the log folder's logs and crash dumps
// (log_selection.h) packed into one ZIP archive in that folder, for the log
// upload. Built on the upload job's thread; the job owns the package and
// deletes the archive after the transfer.
#pragma once

#include <string>

namespace logpack {

struct Package {
  std::wstring folder;        // the log folder, ending in "\"
  std::wstring archive_name;  // the tick count + ".zip"
  std::wstring archive_path;  // folder + archive_name
  int count = 0;              // files stored in the archive
  bool written = false;       // the archive is complete on disk
};

// Packs the files of folder (empty: local data + "\talvo\log\") selected by
// the dates and kinds into a new archive there. Every entry is named by the
// bare file name. A file that the logger holds open is stored from a copy,
// under its own name.
Package Build(const std::wstring& folder, std::wstring_view start_date, std::wstring_view end_date,
              std::wstring_view kinds);

// The no-logs flag of the upload: 1 when the archive holds no file.
inline int NoLogsFlag(const Package& package) { return package.count == 0 ? 1 : 0; }

// Writes a standard ZIP archive (deflate) with minizip. One thread.
class ZipWriter {
 public:
  enum AddResult { kAdded, kCannotOpen, kFailed };

  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates (or replaces) the archive at path.
  bool Create(const std::wstring& path);
  // Stores the disk file under entry (UTF-16; written as UTF-8). kCannotOpen
  // when another program holds the file for writing.
  AddResult Add(const std::wstring& file, const std::wstring& entry);
  // Writes the central directory; true when the archive is complete.
  bool Close();

 private:
  void* zip_ = nullptr;
};

}  // namespace logpack
