#include "services/image_save.h"

#include <windows.h>
#include <commdlg.h>
#include <objidl.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <gdiplus.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "services/download.h"

namespace image_save {
namespace {

void EnsureGdiplus() {
  // Started once for the process and left running, like the other users of GDI+.
  static ULONG_PTR token = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR t = 0;
    Gdiplus::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
}

// Addresses whose cache file a job is fetching: a second job for one of
// them waits instead of writing the same file.
struct Fetching {
  std::mutex lock;
  std::condition_variable done;
  std::set<std::string> keys;
};

Fetching& InFlight() {
  static Fetching* fetching = new Fetching();  // jobs may outlive static destruction
  return *fetching;
}

// Fetches the address into path unless the file is there; true when it is.
bool EnsureCached(const std::string& address, const std::string& key, const std::wstring& path) {
  Fetching& f = InFlight();
  {
    std::unique_lock<std::mutex> lock(f.lock);
    f.done.wait(lock, [&] { return f.keys.count(key) == 0; });
    if (paths::FileExists(path)) return true;
    f.keys.insert(key);
  }
  download::CacheOptions options;
  options.attempts = 3;
  const bool ok = download::ToCacheFile(address, path, options) == 0;
  {
    std::lock_guard<std::mutex> lock(f.lock);
    f.keys.erase(key);
  }
  f.done.notify_all();
  return ok;
}

struct ReleaseCom {
  void operator()(IUnknown* p) const { p->Release(); }
};

// The picture of a file composed on white, as a device-dependent bitmap of
// the screen's format; nullptr when the file is no picture.
HBITMAP LoadOnWhite(const std::wstring& path) {
  EnsureGdiplus();
  // Read through a stream: GDI+ would keep the file itself locked.
  IStream* raw = nullptr;
  if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                    nullptr, &raw))) {
    return nullptr;
  }
  std::unique_ptr<IStream, ReleaseCom> stream(raw);
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream.get()));
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  HBITMAP section = nullptr;
  if (bitmap->GetHBITMAP(Gdiplus::Color(255, 255, 255, 255), &section) != Gdiplus::Ok || !section) return nullptr;
  HBITMAP result = nullptr;
  DIBSECTION dib{};
  if (GetObjectW(section, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBits) {
    dib.dsBmih.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    result = CreateDIBitmap(screen, &dib.dsBmih, CBM_INIT, dib.dsBm.bmBits,
                            reinterpret_cast<BITMAPINFO*>(&dib.dsBmih), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
  }
  DeleteObject(section);
  return result;
}

bool PutOnClipboard(HBITMAP bitmap) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // Once set, the bitmap belongs to the clipboard.
  const bool set = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
  CloseClipboard();
  return set;
}

}  // namespace

bool CopyToClipboard(const std::string& address, const std::wstring& cache_folder) {
  std::wstring folder = cache_folder.empty() ? paths::LocalData() + L"\\talvo\\imgtmp\\" : cache_folder;
  if (folder.back() != L'\\') folder += L'\\';
  paths::CreateFolder(folder);
  const std::string key = bridge::DownloadKey(address);
  const std::wstring path = folder + text::Utf8ToWide(key) + L".dat";
  if (key.empty() || !EnsureCached(address, key, path)) return false;
  HBITMAP bitmap = LoadOnWhite(path);
  if (!bitmap) {
    // An error page or a login form is no picture: a later copy fetches again.
    DeleteFileW(path.c_str());
    CLog::OutPutInfo("image: not a picture " + address);
    return false;
  }
  if (PutOnClipboard(bitmap)) return true;
  DeleteObject(bitmap);
  CLog::OutPutInfo("image: the clipboard is not available");
  return false;
}

void StartCopyToClipboard(const std::string& address) {
  std::thread([address] { CopyToClipboard(address); }).detach();
}

bool DecodeDataAddress(const std::string& data_address, std::string* bytes) {
  const size_t comma = data_address.find(',');
  if (comma == std::string::npos) return false;
  const char* text = data_address.c_str() + comma + 1;
  const DWORD length = static_cast<DWORD>(data_address.size() - comma - 1);
  DWORD size = 0;
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) return false;
  bytes->assign(size, '\0');
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bytes->data()), &size, nullptr,
                            nullptr)) {
    return false;
  }
  bytes->resize(size);
  return true;
}

bool SaveDataImage(const std::string& data_address) {
  std::string bytes;
  if (!DecodeDataAddress(data_address, &bytes)) {
    CLog::OutPutInfo("image: the data address holds no Base64 picture");
    return false;
  }
  wchar_t file[MAX_PATH] = L"image.png";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = nullptr;
  ofn.lpstrFilter = L"Image Files(*.png)\0*.png\0All Files(*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"png";
  // Replacing an existing file is confirmed by the user first.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  ofn.FlagsEx = OFN_EX_NOPLACESBAR;
  // The dialog library is loaded when a picture is first saved, not with the
  // program (it pulls in the common controls and printing).
  using SaveDialog = BOOL(WINAPI*)(OPENFILENAMEW*);
  HMODULE dialogs = LoadLibraryW(L"comdlg32.dll");
  auto save_dialog =
      dialogs ? reinterpret_cast<SaveDialog>(reinterpret_cast<void*>(GetProcAddress(dialogs, "GetSaveFileNameW")))
              : nullptr;
  if (!save_dialog) {
    CLog::OutPutInfo("image: no save dialog");
    return false;
  }
  if (!save_dialog(&ofn)) return false;  // cancelled: nothing is saved
  HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CLog::OutPutInfo("image: cannot create " + text::WideToUtf8(file));
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(out);
  return ok;
}

}  // namespace image_save
