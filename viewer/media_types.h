// Kinds of media list entries: type codes, the type marker of web entries,
// and the file list given to ShowViewer. Plain functions, any thread.
#pragma once

#include <string>
#include <vector>

namespace pictra {

// Type codes of the file list and of file extensions.
enum TypeCode : int {
  kTypeUnknown = 0,
  kTypeJpg = 1,
  kTypePng = 2,
  kTypeBmp = 3,
  kTypeGif = 4,
  kTypeMp4 = 5,
  kTypeAvi = 6,
  kTypeMov = 7,
  kTypeRmvb = 8,
  kTypeGeneralPicture = 9,
  kTypeGeneralVideo = 10,
};

// Appended to a web address with a type code, followed by the code's extension.
extern const wchar_t kTypeMarker[];  // "&vorbexinnerflag=."

int TypeOfExtension(const std::wstring& extension);  // case-insensitive
std::wstring ExtensionOfType(int code);              // "" for unknown codes
bool IsPictureType(int code);                        // 1-4 and 9
bool IsVideoType(int code);                          // 5-8 and 10

// An entry whose lower-cased form begins with "http".
bool IsWebItem(const std::wstring& entry);
// Text after the last "." as written; empty without a ".".
std::wstring ExtensionOf(const std::wstring& path);
// For a web item, the address before the type marker; other entries unchanged.
std::wstring StripTypeMarker(const std::wstring& entry);

// Entries of a file list: split at double quotes, type codes of web items
// turned into type markers. Never empty.
std::vector<std::wstring> ParseFileList(const std::wstring& file_list);
// An index outside 0 .. count-1 (negative included) selects the last entry.
size_t ClampIndex(int index, size_t count);

}  // namespace pictra
