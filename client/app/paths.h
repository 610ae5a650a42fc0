// Where the client keeps its files, and the small folder and file routines
// every subsystem uses. Free functions, any thread; failures are results.
#pragma once

#include <string>
#include <string_view>

namespace paths {

// Folder of the running executable, without and with its trailing backslash.
std::wstring ExeFolder();
std::wstring ExeFolderSlash();
std::string ExeFolderSlashNarrow();  // user code page

// The user's local (CSIDL_LOCAL_APPDATA) and roaming (CSIDL_APPDATA) data
// folders, without a trailing backslash.
std::wstring LocalData();
std::wstring RoamingData();

// Folders under local data.
std::wstring LogFolder();   // \talvo\log
std::wstring TempFolder();  // \talvo\temp\ (with the backslash)

// True when the path names an existing folder; one trailing "\" or "/" is ignored.
bool FolderExists(std::wstring_view path);
bool FolderExists(std::string_view path);

// Creates every missing level from the left; true when the folder exists afterwards.
bool CreateFolder(std::wstring_view path);
bool CreateFolder(std::string_view path);

// Copies source into target recursively, replacing existing files and
// skipping files that cannot be opened. A copy takes its source's time, and
// a file in target with its source's size and time is left as it is.
enum CopyResult { kCopyMissingPath = -1, kCopyUnlistable = -3, kCopyDone = 1 };
int CopyFolder(const std::wstring& source, const std::wstring& target);

// Removes a folder with all its content.
void DeleteFolder(const std::wstring& folder);

// Empties local data + \Talvo\<name>: deletes its files (but the font cache)
// and cleans its GPUCache sub-folder the same way. Folders stay.
bool CleanLegacyCache(const std::string& name);
bool CleanLegacyCacheIn(const std::wstring& base, const std::wstring& name);  // base ends in "\"

// The executable's "FileVersion" (language 0804, code page 04b0); empty on failure.
std::string FileVersion();

// True when the file can be opened for reading; an empty path gives false.
bool FileExists(std::wstring_view path);

}  // namespace paths
