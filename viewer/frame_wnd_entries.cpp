/*
 * Chooses and opens the shown media entry: stepping through the list, adding pasted or dropped
 * files, finishing downloads, saving, rotating and zooming. Each route ends in OpenEntry, which
 * drops the player and any awaited download, swaps a web picture for its cached copy or a
 * downloading placeholder, reads the picture or opens the video, and sets the showing control's
 * view size, image size, initial zoom and centre. current_ points at whichever of piclayer_ or
 * gif_ shows the entry. The callers, not OpenEntry, keep current_path_, rotation_ and index_ in
 * step.
 */
#include "frame_wnd.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "clipboard_reader.h"
#include "file_ops.h"
#include "frame_wnd_parts.h"
#include "media_types.h"
#include "util.h"
#include "zoom.h"

using namespace DuiLib;

namespace pictra {

using namespace frame;

/////////////////////////////////////////////////////////////////////////////
// Entries

void CFrameWnd::LoadCurrentEntry() {
  // The outgoing control is set back to 100% before the next entry is opened.
  if (current_) {
    current_->SetZoom(100);
    ApplyZoom();
  }
  UpdateIndexText();
  rotation_ = 0;
  current_path_ = index_ < media_.size() ? media_[index_] : std::wstring();
  OpenEntry(current_path_, true);
  ApplyZoom();
  ++entries_loaded_;
}

bool CFrameWnd::OpenEntry(const std::wstring& path, bool grow) {
  // Every open starts with no player, no video size and nothing awaited; the remembered normal
  // volume goes back to 0.
  saved_volume_ = 0;
  video_ = false;
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  waiting_ = false;
  awaited_.clear();

  std::wstring file = path;
  current_extension_ = ExtensionOf(path);
  int type = TypeOfExtension(current_extension_);
  // A web picture is shown from its cached copy if present; otherwise its download is queued and
  // downloading.gif shows until OnDownloadDone.
  if (IsWebItem(path) && IsPictureType(type)) {
    std::wstring local = cache_.CachePath(path);
    if (FileExists(local)) {
      file = local;
      current_extension_ = ExtensionOf(local);
    } else {
      awaited_ = path;
      cache_.Queue(path);
      waiting_ = true;
      file = library_folder_ + L"downloading.gif";
      current_extension_ = L"gif";
    }
    type = TypeOfExtension(current_extension_);
  }
  // GIF files go to the animated control only when the skin has one; otherwise they take the
  // picture loader path.
  const bool gif = gif_ && ToLower(current_extension_) == L"gif";

  SIZE image = {0, 0};
  std::unique_ptr<PictureSurface> surface;
  if (IsPictureType(type)) {
    if (gif) {
      CGifImage probe;
      if (!probe.LoadFromFile(file.c_str())) {
        LogInfo(L"cannot read GIF %ls", file.c_str());
        return false;
      }
      image = probe.GetSize();
    } else if (piclayer_ && piclayer_->HasPicture() && piclayer_->GetPictureFile() == file) {
      image = SIZE{piclayer_->GetImageWidth(), piclayer_->GetImageHeight()};
    } else {
      // While a photo decodes, the window takes the size the file declares
      // and, when it shows no picture yet, paints itself at that size.
      loader_.SetHint(PictureHint());
      loader_.Start(file);
      RECT before = {};
      ::GetWindowRect(m_hWnd, &before);
      SIZE declared;
      // The early grow happens only when `grow` is set and the file header yields a size.
      const bool grown = grow && PictureSurface::PeekSize(file, &declared) && GrowTo(declared);
      if (grown && !(current_ && current_->IsVisible() && current_->HasPicture())) ::UpdateWindow(m_hWnd);
      const RECT screen = ScreenArea(m_hWnd);
      surface = loader_.Take(file, SIZE{screen.right - screen.left, screen.bottom - screen.top});
      if (!surface) {
        // The previous picture stays, and the window its size: the header
        // promised a picture that is not there.
        if (grown) {
          ::MoveWindow(m_hWnd, before.left, before.top, before.right - before.left, before.bottom - before.top, TRUE);
        }
        return false;
      }
      image = SIZE{surface->width(), surface->height()};
    }
  } else {
    video_ = true;
    OpenVideo(StripTypeMarker(file));
    image = SIZE{video_width_, video_height_};
  }

  // The second call grows to the decoded or video size; GrowTo returns false when the window is
  // already large enough, so repeating it changes nothing.
  if (grow) GrowTo(image);

  if (gif) {
    if (piclayer_) piclayer_->SetVisible(false);
    current_ = gif_;
    gif_->LoadGif(file);
    // Rotation is offered only for still pictures in the picture layer, never for GIFs (here) or
    // videos (below).
    Enable(L"rotate", false);
  } else {
    if (piclayer_) {
      if (surface) {
        piclayer_->SetPicture(file, std::move(surface));
      } else if (video_) {
        piclayer_->ClearPicture();  // the video area stays empty until the player draws
      }
    }
    if (gif_) gif_->SetVisible(false);
    // Without a picture layer, gif_ shows the entry; with neither, the control setup below is
    // skipped.
    current_ = piclayer_ ? static_cast<CControlUIEx*>(piclayer_) : gif_;
    Enable(L"rotate", !video_);
  }
  if (!current_) return true;

  current_->SetVisible(true);
  const SIZE view = ViewSize();
  current_->SetViewSize(view.cx, view.cy);
  current_->SetImageSize(image.cx, image.cy);
  // The initial zoom comes from show_mode_ and the view and image sizes; the image centre becomes
  // the view centre.
  current_->SetZoom(InitialZoom(show_mode_, view.cx, view.cy, image.cx, image.cy));
  UpdateZoomLabels();
  current_->SetCenter(image.cx * 0.5f, image.cy * 0.5f);
  if (!video_) {
    current_->SetDraggable(true);
    current_->SetPanEnabled(true);
  } else {
    // Video is zoomed at once and cannot be dragged or panned.
    current_->ApplyZoom(true);
    current_->SetDraggable(false);
    current_->SetPanEnabled(false);
  }
  return true;
}

bool CFrameWnd::GrowTo(SIZE image) {
  RECT window = {};
  ::GetWindowRect(m_hWnd, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  // Each side only grows, capped at the screen area, and the window is centred: window 800x600,
  // image 700x1000, screen 1600x900 at 0,0 gives 800x900 at left 400, top 0.
  if (width >= image.cx && height >= image.cy) return false;
  const RECT screen = ScreenArea(m_hWnd);
  const int screen_w = screen.right - screen.left, screen_h = screen.bottom - screen.top;
  const int new_w = image.cx > width ? std::min<int>(image.cx, screen_w) : width;
  const int new_h = image.cy > height ? std::min<int>(image.cy, screen_h) : height;
  ::MoveWindow(m_hWnd, screen.left + (screen_w - new_w) / 2, screen.top + (screen_h - new_h) / 2, new_w, new_h, TRUE);
  return true;
}

void CFrameWnd::ApplyZoom() {
  if (!current_) return;
  current_->ApplyZoom(video_);
  UpdateZoomLabels();
}

void CFrameWnd::UpdateZoomLabels() {
  if (video_ || !current_) return;
  wchar_t text[16];
  // The label reads like "150%"; the actual-size button is enabled only away from 100.
  swprintf(text, 16, L"%d%%", current_->GetZoom());
  if (CControlUI* c = m_PaintManager.FindControl(L"scaleshow")) c->SetText(text);
  if (CControlUI* c = m_PaintManager.FindControl(L"lblScale")) c->SetText(text);
  Enable(L"origin", current_->GetZoom() != 100);
}

void CFrameWnd::UpdateIndexText() {
  wchar_t text[32];
  // The tooltip is 1-based: index_ 0 of 5 entries reads "1/5".
  swprintf(text, 32, L"%d/%d", static_cast<int>(index_ + 1), static_cast<int>(media_.size()));
  if (CControlUI* c = m_PaintManager.FindControl(L"nextpic")) c->SetToolTip(text);
  if (CControlUI* c = m_PaintManager.FindControl(L"prepic")) c->SetToolTip(text);
}

void CFrameWnd::StepEntry(bool next) {
  if (media_.empty()) return;
  const size_t count = media_.size();
  // Stepping wraps: with 3 entries, next from index 2 gives 0 and previous from 0 gives 2.
  const size_t index = next ? (index_ + 1 >= count ? 0 : index_ + 1) : (index_ == 0 ? count - 1 : index_ - 1);
  const std::wstring& entry = media_[index];
  const int type = TypeOfExtension(ExtensionOf(entry));
  // An entry that is neither picture nor video is opened as an empty path.
  const std::wstring path = IsPictureType(type) || IsVideoType(type) ? entry : std::wstring();
  OpenEntry(path, false);
  current_path_ = path;
  rotation_ = 0;
  ApplyZoom();
  index_ = index;
  // Hiding the bar makes the next mouse move lay it out again for the new entry's picture or video
  // controls.
  Show(L"controlbar", false);
  UpdateIndexText();
}

void CFrameWnd::ZoomStep(bool zoom_in) {
  if (!current_) return;
  const int zoom = current_->GetZoom();
  current_->SetZoom(zoom_in ? ZoomInStep(zoom) : ZoomOutStep(zoom));
  ApplyZoom();
}

void CFrameWnd::ZoomToActualSize() {
  if (!current_) return;
  current_->SetZoom(100);
  ApplyZoom();
}

void CFrameWnd::OnDownloadDone() {
  if (!waiting_) return;
  const int attempts = cache_.AttemptCount(awaited_);
  const std::wstring local = cache_.CachePath(awaited_);
  std::wstring file;
  // Below kReportFailureFrom attempts, a finished download with no cached file for the awaited
  // path is ignored; from that count on, the cached file or failed.png is shown.
  if (attempts < DownloadCache::kReportFailureFrom) {
    if (!FileExists(local)) return;  // another download ended; keep waiting
    file = local;
  } else {
    file = FileExists(local) ? local : library_folder_ + L"failed.png";
  }
  waiting_ = false;
  awaited_.clear();
  OpenEntry(file, false);
  current_path_ = file;
  rotation_ = 0;
  ApplyZoom();
}

void CFrameWnd::AddAndShow(const std::wstring& path) {
  const std::wstring lower = ToLower(path);
  // Duplicates are found case-insensitively through lower_media_; a known path is selected rather
  // than added again.
  if (lower_media_.count(lower)) {
    for (size_t i = 0; i < media_.size(); ++i) {
      if (ToLower(media_[i]) == lower) {
        index_ = i;
        current_path_ = media_[i];
        break;
      }
    }
  } else {
    const size_t dot = path.rfind(L'.');
    // A new path needs an extension of a known type, with its dot not at the very start.
    if (dot == std::wstring::npos || dot == 0) return;
    if (TypeOfExtension(path.substr(dot + 1)) == kTypeUnknown) return;
    index_ = std::min(index_, media_.size());
    // The new path is inserted at index_ so it becomes the current entry; index_ is first clamped
    // to the list size.
    media_.insert(media_.begin() + static_cast<std::ptrdiff_t>(index_), path);
    lower_media_.insert(lower);
    current_path_ = path;
  }
  OpenEntry(current_path_, false);
  rotation_ = 0;
  ApplyZoom();
  UpdateIndexText();
}

void CFrameWnd::Paste() {
  const std::wstring folder = EnvironmentValue(L"USERPROFILE") + L"\\";
  // ReadClipboardImage is tried first; when it yields no path, the first name of a copied file
  // list is used.
  std::wstring path = ReadClipboardImage(folder);
  if (path.empty() && ::OpenClipboard(m_hWnd)) {
    // The clipboard keeps its file list; only the first name is read.
    if (HDROP drop = static_cast<HDROP>(::GetClipboardData(CF_HDROP))) {
      wchar_t file[MAX_PATH] = {};
      if (::DragQueryFileW(drop, 0, file, MAX_PATH)) path = file;
    }
    ::CloseClipboard();
  }
  if (!path.empty()) AddAndShow(path);
}

void CFrameWnd::OnDropFiles(HDROP drop) {
  wchar_t file[MAX_PATH] = {};
  // Only the first dropped file is taken; the drop handle is released before the file is opened.
  UINT n = ::DragQueryFileW(drop, 0, file, MAX_PATH);
  ::DragFinish(drop);
  if (n) AddAndShow(file);
}

void CFrameWnd::SaveCurrent() {
  if (current_path_.empty()) return;
  std::wstring source = current_path_;
  // A web entry is saved from its cached picture; without one, the address is opened in the
  // default browser instead.
  if (current_path_.compare(0, 4, L"http") == 0) {
    const int type = TypeOfExtension(ExtensionOf(current_path_));
    const std::wstring cached = IsPictureType(type) ? cache_.CachePath(current_path_) : std::wstring();
    if (cached.empty() || !FileExists(cached)) {
      OpenInDefaultBrowser(StripTypeMarker(current_path_));
      return;
    }
    source = cached;
  }
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  const std::wstring target = ask_save_path(m_hWnd, ProposedSaveName(save_name_, now, current_extension_),
                                            current_extension_);
  // An empty answer from ask_save_path cancels; CopyFileW is told to overwrite an existing target.
  if (target.empty()) return;
  if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) LogInfo(L"save to %ls failed", target.c_str());
}

void CFrameWnd::RotateCurrent() {
  if (waiting_ || current_path_.empty()) return;
  // rotation_ counts turns 1 to 3; the fourth turn reopens the unturned entry and the count starts
  // again at 0.
  if (++rotation_ == 4) {
    rotation_ = 0;
    OpenEntry(current_path_, false);
    ApplyZoom();
    return;
  }
  const std::wstring folder = RotationFolder();
  const std::wstring source = IsWebItem(current_path_) ? cache_.CachePath(current_path_) : current_path_;
  // The source is always the original or its cached copy, because current_path_ never becomes the
  // turned file, so the turn count is handed to RotatePicture each time; the second turn of a jpg
  // writes Rotate2.jpg.
  const std::wstring target = folder + L"\\Rotate" + std::to_wstring(rotation_) + L"." + current_extension_;
  if (!folder.empty()) ::DeleteFileW(target.c_str());
  if (folder.empty() || !RotatePicture(source, target, rotation_, current_extension_)) {
    // Nothing was turned, so the next turn starts from the same count.
    --rotation_;
    return;
  }
  OpenEntry(target, false);
  ApplyZoom();
}

}  // namespace pictra
