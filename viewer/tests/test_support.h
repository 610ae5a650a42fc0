// Helpers shared by the viewer tests: temporary folders, pictures made with
// GDI+, and waiting on a message loop.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <functional>
#include <string>

namespace test {

// Starts GDI+ once for the test program.
void EnsureGdiplus();

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }  // ends in a backslash
  std::wstring File(const std::wstring& name) const { return path_ + name; }
  std::wstring Write(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring path_;
};

// A picture of the given size, encoded by GDI+ ("image/png", "image/jpeg",
// "image/bmp", "image/gif"). Pixel (x, y) has colour `pixel(x, y)`, or a
// gradient when no function is given.
std::string MakePicture(int width, int height, const wchar_t* mime,
                        std::function<Gdiplus::ARGB(int, int)> pixel = nullptr);

// Size of a picture file as GDI+ reads it; 0×0 when it cannot be read.
SIZE PictureSize(const std::wstring& path);
// Colour of one pixel of a picture file.
Gdiplus::ARGB PicturePixel(const std::wstring& path, int x, int y);

// Pumps this thread's messages until `done` is true or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000);

// Folder of the test program, ending in a backslash.
std::wstring ProgramFolder();

std::string ReadFile(const std::wstring& path);

// Registers the test's stand-in browser ("fake_browser.exe" beside the test
// program, which appends its arguments to "browser_args.txt") as the user's
// choice for http, and removes it again.
class FakeBrowserRegistration {
 public:
  FakeBrowserRegistration();
  ~FakeBrowserRegistration();
  static std::wstring ArgsFile();
};

}  // namespace test
