/*
 * Wraps Win32, GDI+ and CryptoAPI calls in standalone helpers that report failure as false or an
 * empty string instead of an error code. They share no state: each opens and releases its own
 * handles, contexts and buffers within the call. A failed whole-file write removes the partly
 * written file, and each log line goes to the debugger output.
 */
#include "util.h"

#include <objidl.h>
#include <gdiplus.h>
#include <wincrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace pictra {

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolderTree(const std::wstring& folder) {
  if (folder.empty()) return false;
  DWORD attributes = GetFileAttributesW(folder.c_str());
  // A path that already exists counts as success only when it is a folder.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::wstring trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  size_t slash = trimmed.find_last_of(L"\\/");
  // Parents are created first, recursively, stopping at a drive root: for "C:\a\b\" the trailing
  // slash is trimmed, "C:\a" is made first, and its slash follows ':' so recursion ends there.
  if (slash != std::wstring::npos && slash > 0 && trimmed[slash - 1] != L':') {
    CreateFolderTree(trimmed.substr(0, slash));
  }
  // The parent call's result is ignored; this final create decides the outcome.
  return CreateDirectoryW(trimmed.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  // An unset variable and an empty one both give an empty string.
  if (n == 0) return std::wstring();
  std::wstring value(n, L'\0');
  // The first call counted the terminator, this one returns the length without it, so the resize
  // drops the null.
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char chunk[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes->append(chunk, got);
  CloseHandle(file);
  return ok;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  // A short or failed write must not leave a truncated file behind.
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

bool EncoderForMime(const std::wstring& mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // The size covers the codec records plus the strings they point into, so a raw byte buffer holds
  // them.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (mime == codecs[i].MimeType) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

std::string Md5Hex(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return std::string();
  }
  std::string hex;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    BYTE digest[16];
    DWORD size = sizeof digest;
    if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
      static const char kDigits[] = "0123456789abcdef";
      // Each digest byte becomes two lowercase digits, high nibble first: 0x3a gives "3a".
      for (DWORD i = 0; i < size; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
      }
    }
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return hex;
}

void LogInfo(const wchar_t* format, ...) {
  wchar_t line[1024] = L"Pictra: ";
  size_t prefix = wcslen(line);
  va_list args;
  va_start(args, format);
  // The count stops at index 1021, leaving room for the newline and terminator; the explicit null
  // covers truncated output.
  _vsnwprintf(line + prefix, 1021 - prefix, format, args);
  va_end(args);
  line[1021] = L'\0';
  wcscat(line, L"\n");
  OutputDebugStringW(line);
}

}  // namespace pictra
