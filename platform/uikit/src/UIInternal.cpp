/*
 * Provides the kit's shared low-level services: debugger logging, UTF-8/UTF-16 conversion, a
 * one-time GDI+ start, a comma-separated integer parser, an in-memory ZIP skin archive and a
 * process-wide cache of decoded images. The archive copies the skin bytes into a vector that
 * minizip reads through memory callbacks. Opening it builds a map from normalised entry names to
 * entry positions, so each read seeks straight to a stored position under the archive's mutex.
 * ImageCacheGet resolves a DPI-specific name, reads bytes through
 * CPaintManagerUI::ReadResourceFile (archive first) or from an absolute disk path, decodes them
 * with CRenderEngine and keeps the result keyed by lower-cased name. The archive state and the
 * cache are heap singletons that are never destroyed; ZipClear and ImageCacheClear release their
 * contents.
 */
#include "UIInternal.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>
#include <unzip.h>

#include <algorithm>
#include <cstdarg>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {
namespace kit {

void Log(const wchar_t* fmt, ...) {
  wchar_t buf[1024];
  int n = _snwprintf(buf, 16, L"uikit: ");
  va_list args;
  va_start(args, fmt);
  _vsnwprintf(buf + n, _countof(buf) - n - 2, fmt, args);
  va_end(args);
  // _vsnwprintf may leave a message that fills the buffer unterminated. Ending the text at index
  // 1021 guarantees a terminator and leaves room for the newline and its own terminator, which are
  // appended next.
  buf[_countof(buf) - 3] = 0;
  wcscat(buf, L"\n");
  ::OutputDebugStringW(buf);
}

// The first call only measures the UTF-16 length, and the second converts into a string of exactly
// that size, so no terminator is involved. Empty input returns early because a zero-length
// conversion reports failure.
std::wstring Utf8ToWide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), NULL, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// Uses the same two-pass measure-then-convert scheme as Utf8ToWide, in the other direction.
std::string WideToUtf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), NULL, 0, NULL, NULL);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, NULL, NULL);
  return s;
}

// Lower-cases each UTF-16 unit on its own with towlower. This is the case folding used for archive
// and image-cache keys.
std::wstring ToLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// std::call_once runs the start-up exactly once, even when several threads ask at the same time. A
// failed start is remembered, so later calls return false without retrying.
bool EnsureGdiplus() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ok = Gdiplus::GdiplusStartup(&token, &input, NULL) == Gdiplus::Ok;
    if (!ok) Log(L"GDI+ did not start");
    // GDI+ stays up until the process ends: images may be drawn until then.
  });
  return ok;
}

// Reads up to count base-10 integers separated by commas, with optional spaces or tabs, and
// returns how many were read; slots from that count on are not written. " 4, 0 ,4,0" with count 4
// returns 4. "1,,2" stops at the empty field and returns 1, and a null text returns 0.
int ParseInts(const wchar_t* text, long* values, int count) {
  int n = 0;
  if (text == nullptr) return 0;
  const wchar_t* p = text;
  while (n < count && *p) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    wchar_t* end = nullptr;
    long v = wcstol(p, &end, 10);
    // No digits at this position, so parsing stops instead of storing a zero.
    if (end == p) break;
    values[n++] = v;
    p = end;
    while (*p == L' ' || *p == L'\t') ++p;
    // Anything other than a comma after a number ends the list, so "1 2" yields just 1.
    if (*p == L',') ++p;
    else break;
  }
  return n;
}

/////////////////////////////////////////////////////////////////////////////
// The skin archive. minizip reads it from memory through our own ioapi
// callbacks over a byte vector.

namespace {

// A read cursor over the archive vector. One is allocated on each minizip open and freed in
// MemClose, while ZipState owns the vector itself.
struct MemFile {
  const std::vector<unsigned char>* data;
  ZPOS64_T pos;
};

// Only read access is allowed. The file name minizip passes is ignored, and opaque is the ZipState
// byte vector set in ZipOpenLocked.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return NULL;
  return new MemFile{static_cast<const std::vector<unsigned char>*>(opaque), 0};
}

uLong ZCALLBACK MemRead(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  ZPOS64_T total = f->data->size();
  // Copies at most what is left. With 100 bytes and pos 90, a request for 64 returns 10, and a
  // read at or past the end returns 0.
  if (f->pos >= total) return 0;
  ZPOS64_T left = total - f->pos;
  uLong n = static_cast<uLong>(left < size ? left : size);
  memcpy(buf, f->data->data() + f->pos, n);
  f->pos += n;
  return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemFile*>(stream)->pos;
}

// The new position is computed from the start, the current position or the end. A position past
// the end is rejected, but landing exactly on the end is allowed.
long ZCALLBACK MemSeek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->data->size(); break;
    default: return -1;
  }
  ZPOS64_T pos = base + offset;
  if (pos > f->data->size()) return -1;
  f->pos = pos;
  return 0;
}

int ZCALLBACK MemClose(voidpf /*opaque*/, voidpf stream) {
  delete static_cast<MemFile*>(stream);
  return 0;
}

int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Holds everything the archive needs, all guarded by lock: the owned copy of the skin bytes that
// the callbacks read, the minizip handle, the one password used for every entry, and the
// name-to-position index.
struct ZipState {
  std::mutex lock;
  std::vector<unsigned char> bytes;
  unzFile zip = NULL;
  std::string password;
  std::map<std::wstring, unz64_file_pos> index;
};

// Allocated once and never deleted, so the archive stays usable while other static objects are
// being destroyed.
ZipState& Zip() {
  static ZipState* state = new ZipState();  // lives until the process ends
  return *state;
}

// The caller holds the lock. Closing the handle frees the MemFile cursor through MemClose before
// the bytes it points at are released. shrink_to_fit then hands the buffer memory back.
void ZipCloseLocked(ZipState& z) {
  if (z.zip) unzClose(z.zip);
  z.zip = NULL;
  z.index.clear();
  z.bytes.clear();
  z.bytes.shrink_to_fit();
  z.password.clear();
}

// The caller holds the lock and has already filled z.bytes. Every entry is visited once and its
// position recorded, so ZipRead can jump to an entry without scanning. Entries whose information
// cannot be read are skipped, and so are folder entries ending in '/'. When two entries normalise
// to the same name, the later one replaces the earlier in the index.
bool ZipOpenLocked(ZipState& z) {
  zlib_filefunc64_def def = {};
  def.zopen64_file = MemOpen;
  def.zread_file = MemRead;
  def.zwrite_file = MemWrite;
  def.ztell64_file = MemTell;
  def.zseek64_file = MemSeek;
  def.zclose_file = MemClose;
  def.zerror_file = MemError;
  def.opaque = &z.bytes;
  z.zip = unzOpen2_64("skin.zip", &def);
  if (!z.zip) return false;
  for (int rc = unzGoToFirstFile(z.zip); rc == UNZ_OK; rc = unzGoToNextFile(z.zip)) {
    char name[512];
    unz_file_info64 info = {};
    if (unzGetCurrentFileInfo64(z.zip, &info, name, sizeof(name), NULL, 0, NULL, 0) != UNZ_OK) continue;
    unz64_file_pos pos = {};
    if (unzGetFilePos64(z.zip, &pos) != UNZ_OK) continue;
    std::wstring wname = Utf8ToWide(name);
    if (!wname.empty() && wname.back() == L'/') continue;  // folder entry
    z.index[NormaliseEntryName(wname)] = pos;
  }
  return true;
}

}  // namespace

// Folds a name to its index form: lower case, forward slashes, and no leading "./" or "/". For
// example, ".\Img\Btn.PNG" becomes "img/btn.png".
std::wstring NormaliseEntryName(const std::wstring& name) {
  std::wstring n = ToLower(name);
  for (auto& c : n) {
    if (c == L'\\') c = L'/';
  }
  while (n.compare(0, 2, L"./") == 0) n.erase(0, 2);
  while (!n.empty() && n[0] == L'/') n.erase(0, 1);
  return n;
}

// Any archive loaded before is closed first, so a failed load leaves no archive at all. The bytes
// are copied, so the caller's buffer may go away once this returns.
bool ZipLoad(const void* data, size_t size, const std::string& password) {
  ZipState& z = Zip();
  std::lock_guard<std::mutex> guard(z.lock);
  ZipCloseLocked(z);
  if (data == nullptr || size == 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  z.bytes.assign(p, p + size);
  z.password = password;
  if (!ZipOpenLocked(z)) {
    Log(L"the skin archive (%u bytes) is not a ZIP archive", static_cast<unsigned>(size));
    ZipCloseLocked(z);
    return false;
  }
  return true;
}

// Reads the whole file into memory and loads it without a password. Empty files, files of 1 GiB or
// more and short reads are refused.
bool ZipLoadFile(const std::wstring& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    Log(L"skin archive %ls cannot be opened", path.c_str());
    return false;
  }
  LARGE_INTEGER size = {};
  std::vector<unsigned char> bytes;
  bool ok = ::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 30);
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, NULL) &&
         read == bytes.size();
  }
  ::CloseHandle(h);
  return ok && ZipLoad(bytes.data(), bytes.size(), std::string());
}

void ZipClear() {
  ZipState& z = Zip();
  std::lock_guard<std::mutex> guard(z.lock);
  ZipCloseLocked(z);
}

bool ZipIsLoaded() {
  ZipState& z = Zip();
  std::lock_guard<std::mutex> guard(z.lock);
  return z.zip != NULL;
}

// Normalises the name the same way as the index keys, so "IMG\a.png" and "img/a.png" find the same
// entry.
bool ZipExists(const std::wstring& name) {
  ZipState& z = Zip();
  std::lock_guard<std::mutex> guard(z.lock);
  return z.zip != NULL && z.index.count(NormaliseEntryName(name)) > 0;
}

// Jumps to the stored entry position and opens the entry, with the password when one was given. It
// then reads the declared uncompressed size in chunks of at most 1 MiB, because unzReadCurrentFile
// takes an unsigned count; a 2.5 MiB entry takes three reads. If the read comes up short or
// unzCloseCurrentFile fails, which is how a checksum mismatch shows, out is cleared and false
// returned.
bool ZipRead(const std::wstring& name, std::string& out) {
  ZipState& z = Zip();
  std::lock_guard<std::mutex> guard(z.lock);
  if (!z.zip) return false;
  auto it = z.index.find(NormaliseEntryName(name));
  if (it == z.index.end()) return false;
  unz64_file_pos pos = it->second;
  if (unzGoToFilePos64(z.zip, &pos) != UNZ_OK) return false;
  unz_file_info64 info = {};
  if (unzGetCurrentFileInfo64(z.zip, &info, NULL, 0, NULL, 0, NULL, 0) != UNZ_OK) return false;
  int rc = z.password.empty() ? unzOpenCurrentFile(z.zip)
                              : unzOpenCurrentFilePassword(z.zip, z.password.c_str());
  if (rc != UNZ_OK) return false;
  out.resize(static_cast<size_t>(info.uncompressed_size));
  size_t done = 0;
  while (done < out.size()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(out.size() - done, 1u << 20));
    int n = unzReadCurrentFile(z.zip, &out[done], chunk);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool crcOk = unzCloseCurrentFile(z.zip) == UNZ_OK;
  if (done != out.size() || !crcOk) {
    Log(L"skin entry %ls is damaged", name.c_str());
    out.clear();
    return false;
  }
  return true;
}

/////////////////////////////////////////////////////////////////////////////
// Image cache.

namespace {

// One cache slot. Images from the skin are kept until the cache is cleared. Images read from an
// absolute disk path also keep the file's last write time, so a changed file is decoded again.
struct CachedImage {
  std::unique_ptr<TImageInfo> image;
  FILETIME written = {};  // for images read from disk: reloaded when changed
  bool fromDisk = false;
};

// The retired list keeps replaced images alive because callers hold raw pointers returned earlier.
// Only ImageCacheClear frees them.
struct ImageCache {
  std::mutex lock;
  std::map<std::wstring, CachedImage> images;
  std::set<std::wstring> reportedMissing;  // logged once, looked for again each time
  std::vector<std::unique_ptr<TImageInfo>> retired;  // replaced, still maybe in use
};

ImageCache& Images() {
  static ImageCache* cache = new ImageCache();
  return *cache;
}

// Fails for missing paths and for directories, so a folder never counts as an image file.
bool DiskTime(const std::wstring& path, FILETIME& ft) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  ft = data.ftLastWriteTime;
  return true;
}

// Reads the whole file while allowing other writers. Empty files and files of 512 MiB or more
// fail.
bool ReadDisk(const std::wstring& path, std::string& out) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = ::GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (512LL << 20);
  if (ok) {
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ::ReadFile(h, &out[0], static_cast<DWORD>(out.size()), &read, NULL) && read == out.size();
  }
  ::CloseHandle(h);
  return ok;
}

// Drive-letter paths longer than two characters, such as "C:x", count as absolute, and so do paths
// starting with two backslashes.
bool IsAbsolutePath(const std::wstring& p) {
  return (p.size() > 2 && p[1] == L':') || (p.size() > 1 && p[0] == L'\\' && p[1] == L'\\');
}

}  // namespace

std::wstring ResolveScaledName(const std::wstring& name) {
  if (CPaintManagerUI::GetScreenDpi() != 120) return name;
  size_t dot = name.rfind(L'.');
  size_t slash = name.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return name;
  std::wstring scaled = name.substr(0, dot) + L"@125" + name.substr(dot);
  return CPaintManagerUI::ResourceFileExists(scaled.c_str()) ? scaled : name;
}

// Cache keys are the lower-cased resolved names. Lookups are therefore case-insensitive, and the
// 120 DPI variant is cached apart from the plain one.
const TImageInfo* ImageCacheGet(const std::wstring& name) {
  if (name.empty()) return nullptr;
  std::wstring resolved = ResolveScaledName(name);
  std::wstring key = ToLower(resolved);
  ImageCache& cache = Images();
  std::lock_guard<std::mutex> guard(cache.lock);
  auto it = cache.images.find(key);
  FILETIME ft = {};
  if (it != cache.images.end()) {
    // Skin images are returned without touching the disk. Disk images are returned only while
    // their last write time is unchanged.
    if (!it->second.fromDisk) return it->second.image.get();
    if (DiskTime(resolved, ft) && CompareFileTime(&ft, &it->second.written) == 0)
      return it->second.image.get();
  }
  std::string bytes;
  bool fromDisk = false;
  // The skin lookup comes first: archive, then resource folder. An absolute path not found there
  // is read straight from disk and marked for change checks.
  if (!CPaintManagerUI::ReadResourceFile(resolved.c_str(), bytes)) {
    if (!IsAbsolutePath(resolved) || !DiskTime(resolved, ft) || !ReadDisk(resolved, bytes)) {
      // A missing image is logged once per key but looked up again on every call. When a cached
      // image's file has vanished or become unreadable, the old image is kept and returned.
      if (it == cache.images.end() && cache.reportedMissing.insert(key).second)
        Log(L"image %ls not found", resolved.c_str());
      return it != cache.images.end() ? it->second.image.get() : nullptr;
    }
    fromDisk = true;
  }
  TImageInfo* img = CRenderEngine::LoadImage(bytes.data(), bytes.size());
  if (!img) {
    Log(L"image %ls cannot be decoded", resolved.c_str());
    return nullptr;
  }
  img->sResource = resolved.c_str();
  // The replaced image moves to the retired list instead of being freed, because pointers handed
  // out earlier may still be drawn.
  if (it != cache.images.end()) {
    cache.retired.push_back(std::move(it->second.image));
    cache.images.erase(it);
  }
  CachedImage& entry = cache.images[key];
  entry.image.reset(img);
  entry.fromDisk = fromDisk;
  entry.written = ft;
  return img;
}

// Each image is released from its unique_ptr and freed through CRenderEngine::FreeImage, so the
// unique_ptrs never delete anything themselves. Every pointer returned by ImageCacheGet becomes
// invalid.
void ImageCacheClear() {
  ImageCache& cache = Images();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (auto& kv : cache.images) CRenderEngine::FreeImage(kv.second.image.release());
  for (auto& img : cache.retired) CRenderEngine::FreeImage(img.release());
  cache.images.clear();
  cache.retired.clear();
}

}  // namespace kit
}  // namespace DuiLib
