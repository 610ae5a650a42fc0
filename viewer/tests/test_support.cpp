#include "test_support.h"

#include <cstdio>
#include <vector>

namespace test {

void EnsureGdiplus() {
  static ULONG_PTR token = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR t = 0;
    Gdiplus::GdiplusStartup(&t, &input, nullptr);
    return t;
  }();
  (void)token;
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static int counter = 0;
  path_ = std::wstring(base) + L"pictra-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"\\";
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  std::wstring from = path_.substr(0, path_.size() - 1);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

std::wstring TempFolder::Write(const std::wstring& name, const std::string& bytes) const {
  std::wstring file = File(name);
  FILE* f = _wfopen(file.c_str(), L"wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return file;
}

namespace {
bool EncoderClsid(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, mime) == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}
}  // namespace

std::string MakePicture(int width, int height, const wchar_t* mime, std::function<Gdiplus::ARGB(int, int)> pixel) {
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, width, height);
  bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Gdiplus::ARGB*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
    for (int x = 0; x < width; ++x) {
      row[x] = pixel ? pixel(x, y)
                     : Gdiplus::Color::MakeARGB(255, static_cast<BYTE>(x * 255 / (width > 1 ? width - 1 : 1)),
                                                static_cast<BYTE>(y * 255 / (height > 1 ? height - 1 : 1)), 160);
    }
  }
  bitmap.UnlockBits(&data);
  CLSID clsid;
  if (!EncoderClsid(mime, &clsid)) return std::string();
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  bitmap.Save(stream, &clsid, nullptr);
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Release();
  return bytes;
}

SIZE PictureSize(const std::wstring& path) {
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(path.c_str());
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(bitmap.GetWidth()), static_cast<LONG>(bitmap.GetHeight())};
}

Gdiplus::ARGB PicturePixel(const std::wstring& path, int x, int y) {
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(path.c_str());
  Gdiplus::Color color;
  bitmap.GetPixel(x, y, &color);
  return color.GetValue();
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.rfind(L'\\') + 1);
}

std::string ReadFile(const std::wstring& path) {
  std::string bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  fclose(f);
  return bytes;
}

namespace {
const wchar_t kChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const wchar_t kCommandKey[] = L"SOFTWARE\\Classes\\PictraTestBrowser\\shell\\open\\command";

void SetRegistryString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}
}  // namespace

FakeBrowserRegistration::FakeBrowserRegistration() {
  SetRegistryString(kChoiceKey, L"ProgId", L"PictraTestBrowser");
  SetRegistryString(kCommandKey, nullptr, L"\"" + ProgramFolder() + L"fake_browser.exe\" --single-argument %1");
  DeleteFileW(ArgsFile().c_str());
}

FakeBrowserRegistration::~FakeBrowserRegistration() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\PictraTestBrowser");
  RegDeleteTreeW(HKEY_CURRENT_USER, kChoiceKey);
  DeleteFileW(ArgsFile().c_str());
}

std::wstring FakeBrowserRegistration::ArgsFile() { return ProgramFolder() + L"browser_args.txt"; }

}  // namespace test
