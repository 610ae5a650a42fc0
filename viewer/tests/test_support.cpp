/*
 * Builds encoded test pictures in memory with GDI+, reads sizes and single pixels back from
 * picture files, and runs this thread's message loop while a condition is awaited. It also points
 * the current user's http association at a browser program beside the tests. The constructor of
 * FakeBrowserRegistration writes two registry keys, and its destructor deletes them together with
 * the file of recorded arguments, so one instance brackets each test that uses it.
 */
#include "test_support.h"

namespace test {

std::string MakePicture(int width, int height, const wchar_t* mime, std::function<Gdiplus::ARGB(int, int)> pixel) {
  EnsureGdiplus();
  Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect all(0, 0, width, height);
  // Rows are reached through Scan0 plus y times Stride, because GDI+ may pad each row; writing at
  // x * 4 alone would shift rows whenever padding exists.
  bitmap.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Gdiplus::ARGB*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
    for (int x = 0; x < width; ++x) {
      // The default gradient divides by width - 1 so that the last column reaches 255; the guard
      // keeps a one-pixel picture from dividing by zero.
      row[x] = pixel ? pixel(x, y)
                     : Gdiplus::Color::MakeARGB(255, static_cast<BYTE>(x * 255 / (width > 1 ? width - 1 : 1)),
                                                static_cast<BYTE>(y * 255 / (height > 1 ? height - 1 : 1)), 160);
    }
  }
  bitmap.UnlockBits(&data);
  return testing_support::EncodePicture(bitmap, mime);
}

std::string BrokenPng(int width, int height) {
  std::string bytes = MakePicture(width, height, L"image/png");
  // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
  // CRC), so 33 bytes keep the declared size and drop everything after it.
  bytes.resize(33);  // signature and header chunk
  // The 300 filler bytes follow the header so that the file is long enough to be taken for a PNG,
  // yet no image data chunk can be parsed from it.
  return bytes + std::string(300, 'Z');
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
  // Unsigned subtraction of tick counts stays correct across the wrap of GetTickCount.
  DWORD start = GetTickCount();
  // done is checked before the first pump, so a condition that already holds returns true at once
  // with no messages dispatched.
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // With no handles, this waits at most 10 ms or until new input reaches the queue, so the loop
    // does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

namespace {
const wchar_t kChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const wchar_t kCommandKey[] = L"SOFTWARE\\Classes\\PictraTestBrowser\\shell\\open\\command";

void SetRegistryString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
  // The byte count includes the terminating null, as REG_SZ values require.
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}
}  // namespace

FakeBrowserRegistration::FakeBrowserRegistration() {
  SetRegistryString(kChoiceKey, L"ProgId", L"PictraTestBrowser");
  // The command quotes the program path so that a folder with spaces still works, and passes the
  // URL as %1.
  SetRegistryString(kCommandKey, nullptr, L"\"" + ProgramFolder() + L"fake_browser.exe\" --single-argument %1");
  // Arguments left over from an earlier run are removed, so a test sees only what this
  // registration produced.
  DeleteFileW(ArgsFile().c_str());
}

FakeBrowserRegistration::~FakeBrowserRegistration() {
  RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\PictraTestBrowser");
  RegDeleteTreeW(HKEY_CURRENT_USER, kChoiceKey);
  DeleteFileW(ArgsFile().c_str());
}

std::wstring FakeBrowserRegistration::ArgsFile() { return ProgramFolder() + L"browser_args.txt"; }

}  // namespace test
