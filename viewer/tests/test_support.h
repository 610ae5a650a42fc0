// Helpers of the viewer tests: pictures made with GDI+, waiting on a message
// loop and the stand-in browser; the project's shared test helpers (folders,
// files, GDI+) are brought in under the same namespace.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <string>

#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace test {

using testing_support::EnsureGdiplus;
using testing_support::ProgramFolder;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;

// A picture of the given size, encoded by GDI+ ("image/png", "image/jpeg",
// "image/bmp", "image/gif"). Pixel (x, y) has colour `pixel(x, y)`, or a
// gradient when no function is given.
std::string MakePicture(int width, int height, const wchar_t* mime,
                        std::function<Gdiplus::ARGB(int, int)> pixel = nullptr);

// A PNG whose header declares the given size, followed by no picture data:
// its size can be read, its picture cannot.
std::string BrokenPng(int width, int height);

// Size of a picture file as GDI+ reads it; 0×0 when it cannot be read.
SIZE PictureSize(const std::wstring& path);
// Colour of one pixel of a picture file.
Gdiplus::ARGB PicturePixel(const std::wstring& path, int x, int y);

// Pumps this thread's messages until `done` is true or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000);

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
