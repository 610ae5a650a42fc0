#include "windows/balloon_avatar.h"

#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <mutex>

#include "app/log.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "app/text.h"
#include "mainwnd/main_messages.h"
#include "services/download.h"
#include "windows/balloon_wnd.h"

namespace avatar {
namespace {

void StartGdiplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the life of the process; GDI+ counts its users.
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
  });
}

bool JpegEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/jpeg") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

bool SaveJpeg(Gdiplus::Image& image, const std::wstring& path) {
  CLSID jpeg;
  return JpegEncoder(&jpeg) && image.Save(path.c_str(), &jpeg, nullptr) == Gdiplus::Ok;
}

// Draws the whole picture into 60 x 60 and saves it as JPEG.
bool ScaleTo60(Gdiplus::Bitmap& source, const std::wstring& path) {
  Gdiplus::Bitmap scaled(60, 60, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&scaled);
  // Transparent parts of a picture would turn black in a JPEG.
  g.Clear(Gdiplus::Color(255, 255, 255, 255));
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  g.DrawImage(&source, 0, 0, 60, 60);
  return SaveJpeg(scaled, path);
}

// Fills a 40 x 40 circle with the picture (stretched to cover it) on white.
bool CutCircle(Gdiplus::Bitmap& source, const std::wstring& path) {
  Gdiplus::PixelFormat format = source.GetPixelFormat();
  // Indexed pictures cannot be drawn on; use full colour for them.
  if (Gdiplus::IsIndexedPixelFormat(format) || format == PixelFormatUndefined) format = PixelFormat32bppARGB;
  Gdiplus::Bitmap round(40, 40, format);
  Gdiplus::Graphics g(&round);
  g.Clear(Gdiplus::Color(255, 255, 255, 255));
  g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::TextureBrush brush(&source);
  brush.ScaleTransform(40.0f / source.GetWidth(), 40.0f / source.GetHeight());
  g.FillEllipse(&brush, 0, 0, 40, 40);
  return SaveJpeg(round, path);
}

}  // namespace

std::wstring ImagesFolder() { return paths::ExeFolderSlash() + L"images\\"; }

Plan PlanFor(const std::wstring& picture) {
  Plan plan;
  // The cache name comes from the address's path: "a.png?w=40" is a.png.
  plan.name = picture.empty() ? L"pc.png" : download::NameFromAddress(picture.substr(0, picture.find_first_of(L"?#")));
  size_t dot = plan.name.find_last_of(L'.');
  // A name without an extension is its own base, so that two such pictures
  // do not share one cache file.
  plan.base = dot == std::wstring::npos ? plan.name : plan.name.substr(0, dot);
  plan.built_in = !plan.name.empty() && std::wstring(CBalloonWnd::kIconList).find(plan.name) != std::wstring::npos;
  if (plan.built_in) {
    plan.cached = true;
    plan.image_name = plan.name;
    plan.image_path = ImagesFolder() + plan.name;
  } else {
    plan.image_name = plan.base + L"-min.jpg";
    plan.image_path = paths::TempFolder() + plan.image_name;
    DWORD attributes = GetFileAttributesW(plan.image_path.c_str());
    plan.cached = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  return plan;
}

bool MakeRoundAvatar(const std::wstring& downloaded, const std::wstring& folder, const std::wstring& base) {
  StartGdiplus();
  std::wstring scaled_path = folder + base + L"-c.jpg";
  std::wstring result_path = folder + base + L"-min.jpg";
  bool ok = false;
  {
    Gdiplus::Bitmap picture(downloaded.c_str());
    if (picture.GetLastStatus() == Gdiplus::Ok && picture.GetWidth() > 0 && picture.GetHeight() > 0) {
      if (picture.GetWidth() == 40 && picture.GetHeight() == 40) {
        ok = CutCircle(picture, result_path);
      } else if (ScaleTo60(picture, scaled_path)) {
        Gdiplus::Bitmap scaled(scaled_path.c_str());
        ok = scaled.GetLastStatus() == Gdiplus::Ok && CutCircle(scaled, result_path);
      }
    }
  }  // the files are unlocked here
  DeleteFileW(scaled_path.c_str());
  DeleteFileW(downloaded.c_str());
  if (!ok) {
    DeleteFileW(result_path.c_str());
    CLog::OutPutInfo("avatar: cannot convert " + text::WideToUtf8(downloaded));
  }
  return ok;
}

void Fetch(HWND window, const std::wstring& picture, const Plan& plan) {
  std::wstring folder = paths::TempFolder();
  bool ok = false;
  if (download::IsPlainFileName(plan.name) && download::IsPlainFileName(plan.image_name)) {
    paths::CreateFolder(folder);
    std::wstring downloaded = folder + plan.name;
    ok = download::ToFile(text::WideToUtf8(picture), downloaded) == 0 &&
         MakeRoundAvatar(downloaded, folder, plan.base);
  } else {
    CLog::OutPutInfo("avatar refused, no file name in: " + text::WideToUtf8(picture));
  }
  PostOwned(window, UM_AVATARREADY, std::unique_ptr<AvatarReady>(new AvatarReady{plan.image_name, ok}));
}

}  // namespace avatar
