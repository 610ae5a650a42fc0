/*
 * Maps file extensions to type codes and back through one table, and turns the viewer's file list
 * into entries. A web entry given with a type code gets kTypeMarker and the code's extension
 * appended, so its type can later be read from its extension; StripTypeMarker cuts that suffix off
 * again to recover the address.
 */
#include "media_types.h"

#include <cwchar>
#include <cwctype>

#include "util.h"

namespace pictra {

const wchar_t kTypeMarker[] = L"&vorbexinnerflag=.";

namespace {
struct ExtensionType {
  const wchar_t* extension;
  int code;
};
// The first extension of a code is the one a code maps back to.
const ExtensionType kExtensions[] = {
    {L"jpg", kTypeJpg},   {L"jpeg", kTypeJpg}, {L"png", kTypePng},
    {L"bmp", kTypeBmp},   {L"gif", kTypeGif},  {L"mp4", kTypeMp4},
    {L"avi", kTypeAvi},   {L"mov", kTypeMov},  {L"rmvb", kTypeRmvb},
    {L"general_picture", kTypeGeneralPicture}, {L"general_video", kTypeGeneralVideo},
};

}  // namespace

int TypeOfExtension(const std::wstring& extension) {
  std::wstring lower = ToLower(extension);
  for (const ExtensionType& e : kExtensions) {
    // The first match wins; both "jpg" and "jpeg" give kTypeJpg, while ExtensionOfType(kTypeJpg)
    // gives "jpg".
    if (lower == e.extension) return e.code;
  }
  return kTypeUnknown;
}

std::wstring ExtensionOfType(int code) {
  for (const ExtensionType& e : kExtensions) {
    if (e.code == code) return e.extension;
  }
  return std::wstring();
}

// Relies on codes 1-4 and 5-8 being consecutive in TypeCode.
bool IsPictureType(int code) { return (code >= kTypeJpg && code <= kTypeGif) || code == kTypeGeneralPicture; }
bool IsVideoType(int code) { return (code >= kTypeMp4 && code <= kTypeRmvb) || code == kTypeGeneralVideo; }

bool IsWebItem(const std::wstring& entry) { return StartsWithNoCase(entry, L"http"); }

std::wstring ExtensionOf(const std::wstring& path) {
  size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

std::wstring StripTypeMarker(const std::wstring& entry) {
  if (!IsWebItem(entry)) return entry;
  size_t at = entry.find(kTypeMarker);
  // A marker at position 0 leaves the entry whole, so the cut never yields an empty address.
  if (at == std::wstring::npos || at == 0) return entry;
  return entry.substr(0, at);
}

std::vector<std::wstring> ParseFileList(const std::wstring& file_list) {
  std::vector<std::wstring> entries;
  // Each part between double quotes is one entry; within it, the text after the first comma is
  // taken as the type code.
  for (const std::wstring& part : SplitAt(file_list, L'"')) {
    std::vector<std::wstring> pieces = SplitAt(part, L',');
    std::wstring entry = pieces[0];
    if (pieces.size() >= 2 && IsWebItem(entry)) {
      // A code that is not a number parses as 0, whose extension is empty, so only the marker is
      // appended.
      long code = wcstol(pieces[1].c_str(), nullptr, 10);
      entry += kTypeMarker;
      entry += ExtensionOfType(static_cast<int>(code));
    }
    entries.push_back(entry);
  }
  return entries;
}

size_t ClampIndex(int index, size_t count) {
  // The negative check decides before the unsigned value is used: with 5 entries, -1 and 7 both
  // give 4; with no entries the result is 0.
  size_t as_unsigned = static_cast<size_t>(static_cast<unsigned>(index));
  if (index < 0 || as_unsigned >= count) return count ? count - 1 : 0;
  return as_unsigned;
}

}  // namespace pictra
