#include "frame_wnd.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "clipboard_reader.h"
#include "ffplayer.h"
#include "file_ops.h"
#include "media_types.h"
#include "messages.h"
#include "util.h"
#include "zoom.h"

using namespace DuiLib;

namespace pictra {

namespace {

// Tooltip slots of parameter 2, in order.
const wchar_t* const kTooltipSlots[] = {L"fullscreen", L"restore", L"mute",   L"unmute",    L"play",
                                        L"pause",      L"narrow",  L"magnify", L"origin",   L"rotate",
                                        L"save",       L"top",     L"toprestore", L"quolla"};
constexpr size_t kTooltipCount = sizeof kTooltipSlots / sizeof kTooltipSlots[0];

const wchar_t* const kDefaultTooltips[kTooltipCount] = {
    L"全屏", L"退出全屏", L"静音", L"取消静音", L"播放", L"暂停", L"缩小", L"放大", L"原始大小", L"向右翻转",
    L"下载", L"置顶", L"取消置顶", L"欢迎使用 Quolla 图片查看器，访问 www.quolla.com 了解更多"};

// Context-menu items and the tooltip slot each takes its text from.
const struct {
  const wchar_t* item;
  const wchar_t* tooltip;
} kMenuTexts[] = {
    {L"menu_fullscreen", L"fullscreen"}, {L"menu_restore", L"restore"}, {L"menu_mute", L"mute"},
    {L"menu_unmute", L"unmute"},         {L"menu_play", L"play"},       {L"menu_pause", L"pause"},
    {L"menu_origin", L"origin"},         {L"menu_rotate", L"rotate"},   {L"menu_save", L"save"},
};

const wchar_t kDefaultCaption[] = L"Quolla 图片查看器";
const wchar_t kDefaultSaveName[] = L"QL";
const wchar_t kLogoPage[] = L"https://www.quolla.com/";

constexpr int kMenuWidth = 140;
constexpr int kMenuHeight = 148;
constexpr int kArrowSize = 56;
constexpr int kControlBarHeight = 60;

// The screen area a grown or full-window viewer may cover: the full-screen
// client size plus a caption, which on Windows is the work area; kept inside
// the work area where the system reports more (as Wine does).
RECT ScreenArea(HWND window) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) work = monitor.rcWork;
  const int width = std::min<int>(GetSystemMetrics(SM_CXFULLSCREEN), work.right - work.left);
  const int height =
      std::min<int>(GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION), work.bottom - work.top);
  return RECT{work.left, work.top, work.left + width, work.top + height};
}

bool IsActive(CControlUI* c) {
  return c && (c->GetInterface(DUI_CTR_BUTTON) || c->GetInterface(DUI_CTR_OPTION) ||
               c->GetInterface(DUI_CTR_SLIDER) || c->GetInterface(DUI_CTR_EDIT) ||
               c->GetInterface(DUI_CTR_RICHEDIT));
}

}  // namespace

CFrameWnd::CFrameWnd(HMODULE module, std::wstring library_folder, std::wstring cache_folder)
    : ask_save_path(&AskSavePath),
      module_(module),
      library_folder_(std::move(library_folder)),
      cache_(std::move(cache_folder)) {
  for (size_t i = 0; i < kTooltipCount; ++i) tooltips_[kTooltipSlots[i]] = kDefaultTooltips[i];
  for (const auto& m : kMenuTexts) menu_texts_[m.item] = tooltips_[m.tooltip];
  save_name_ = kDefaultSaveName;
  caption_ = kDefaultCaption;
  cache_.StartWorkers(4);
}

CFrameWnd::~CFrameWnd() { ClosePlayer(); }

void CFrameWnd::SetTooltips(const std::wstring& texts) {
  std::vector<std::wstring> parts = SplitAt(texts, L';');
  if (parts.size() < kTooltipCount) return;
  for (size_t i = 0; i < kTooltipCount; ++i) tooltips_[kTooltipSlots[i]] = parts[i];
  for (const auto& m : kMenuTexts) menu_texts_[m.item] = tooltips_[m.tooltip];
  if (initialised_) ApplyTexts();
}

void CFrameWnd::SetCaption(const std::wstring& caption) {
  caption_ = caption;
  if (!caption.empty() && m_hWnd) ::SetWindowTextW(m_hWnd, caption.c_str());
}

void CFrameWnd::ShowMediaList(const std::wstring& file_list, int start_index) {
  media_ = ParseFileList(file_list);
  lower_media_.clear();
  for (const std::wstring& entry : media_) lower_media_.insert(ToLower(entry));
  index_ = ClampIndex(start_index, media_.size());
  // The start entry decodes while the window shows itself.
  if (index_ < media_.size()) DecodeAhead(media_[index_]);
  ::PostMessageW(m_hWnd, UM_SHOWCURRENT, 3, 3);
}

void CFrameWnd::DecodeAhead(const std::wstring& entry) {
  const std::wstring extension = ToLower(ExtensionOf(entry));
  if (entry.empty() || IsWebItem(entry) || !IsPictureType(TypeOfExtension(extension)) || extension == L"gif") return;
  if (piclayer_ && piclayer_->HasPicture() && piclayer_->GetPictureFile() == entry) return;
  loader_.Start(entry);
}

/////////////////////////////////////////////////////////////////////////////
// Controls

void CFrameWnd::Show(const wchar_t* name, bool visible) {
  if (CControlUI* c = m_PaintManager.FindControl(name)) c->SetVisible(visible);
}

bool CFrameWnd::IsShown(const wchar_t* name) {
  CControlUI* c = m_PaintManager.FindControl(name);
  return c && c->IsVisible();
}

void CFrameWnd::Enable(const wchar_t* name, bool enabled) {
  if (CControlUI* c = m_PaintManager.FindControl(name)) c->SetEnabled(enabled);
}

SIZE CFrameWnd::ViewSize() const {
  RECT client = {};
  ::GetClientRect(m_hWnd, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

CControlUI* CFrameWnd::CreateControl(LPCTSTR pstrClass) {
  if (wcscmp(pstrClass, L"PictureLayout") == 0) return new CPictureLayout();
  if (wcscmp(pstrClass, L"GifAnim") == 0) return new CGifPictureUI();
  return nullptr;
}

void CFrameWnd::InitWindow() {
  CenterWindow();
  cache_.SetNotify(m_hWnd, UM_DOWNLOADDONE);
}

void CFrameWnd::OnFinalMessage(HWND hwnd) { WindowImplBase::OnFinalMessage(hwnd); }

void CFrameWnd::ApplyTexts() {
  for (const auto& t : tooltips_) {
    if (CControlUI* c = m_PaintManager.FindControl(t.first.c_str())) c->SetToolTip(t.second.c_str());
  }
  for (const auto& m : menu_texts_) {
    if (CControlUI* c = m_PaintManager.FindControl(m.first.c_str())) c->SetText(m.second.c_str());
  }
}

void CFrameWnd::OnWindowInit() {
  if (drag_and_paste_) ::DragAcceptFiles(m_hWnd, TRUE);

  SetIcon(101);
  const std::wstring icon = library_folder_ + L"viewericon.ico";
  if (FileExists(icon)) {
    HICON big = static_cast<HICON>(::LoadImageW(nullptr, icon.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON), LR_LOADFROMFILE));
    HICON small = static_cast<HICON>(::LoadImageW(nullptr, icon.c_str(), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    if (big) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }

  piclayer_ = dynamic_cast<CPictureLayout*>(m_PaintManager.FindControl(L"piclayer"));
  gif_ = dynamic_cast<CGifPictureUI*>(m_PaintManager.FindControl(L"gif"));
  HCURSOR cursor = ::LoadCursorW(module_, MAKEINTRESOURCEW(102));
  if (!cursor) cursor = ::LoadCursor(nullptr, IDC_HAND);
  for (CControlUIEx* c : {static_cast<CControlUIEx*>(piclayer_), static_cast<CControlUIEx*>(gif_)}) {
    if (!c) continue;
    c->SetDragCursor(cursor);
    c->SetOwner(m_hWnd);
  }
  current_ = piclayer_ ? static_cast<CControlUIEx*>(piclayer_) : gif_;
  if (CControlUI* scale = m_PaintManager.FindControl(L"scaleshow")) scale->SetMouseEnabled(false);

  ApplyTexts();
  Show(L"prepic", false);
  Show(L"nextpic", false);
  if (current_) Show(L"controlbar", false);

  initialised_ = true;
  LoadCurrentEntry();
  ::SetTimer(m_hWnd, kTimerVideoTime, 100, nullptr);
}

/////////////////////////////////////////////////////////////////////////////
// Entries

void CFrameWnd::LoadCurrentEntry() {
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
      loader_.Start(file);
      RECT before = {};
      ::GetWindowRect(m_hWnd, &before);
      SIZE declared;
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

  if (grow) GrowTo(image);

  if (gif) {
    if (piclayer_) piclayer_->SetVisible(false);
    current_ = gif_;
    gif_->LoadGif(file);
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
    current_ = piclayer_ ? static_cast<CControlUIEx*>(piclayer_) : gif_;
    Enable(L"rotate", !video_);
  }
  if (!current_) return true;

  current_->SetVisible(true);
  const SIZE view = ViewSize();
  current_->SetViewSize(view.cx, view.cy);
  current_->SetImageSize(image.cx, image.cy);
  current_->SetZoom(InitialZoom(show_mode_, view.cx, view.cy, image.cx, image.cy));
  UpdateZoomLabels();
  current_->SetCenter(image.cx * 0.5f, image.cy * 0.5f);
  if (!video_) {
    current_->SetDraggable(true);
    current_->SetPanEnabled(true);
  } else {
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
  swprintf(text, 16, L"%d%%", current_->GetZoom());
  if (CControlUI* c = m_PaintManager.FindControl(L"scaleshow")) c->SetText(text);
  if (CControlUI* c = m_PaintManager.FindControl(L"lblScale")) c->SetText(text);
  Enable(L"origin", current_->GetZoom() != 100);
}

void CFrameWnd::UpdateIndexText() {
  wchar_t text[32];
  swprintf(text, 32, L"%d/%d", static_cast<int>(index_ + 1), static_cast<int>(media_.size()));
  if (CControlUI* c = m_PaintManager.FindControl(L"nextpic")) c->SetToolTip(text);
  if (CControlUI* c = m_PaintManager.FindControl(L"prepic")) c->SetToolTip(text);
}

void CFrameWnd::StepEntry(bool next) {
  if (media_.empty()) return;
  const size_t count = media_.size();
  const size_t index = next ? (index_ + 1 >= count ? 0 : index_ + 1) : (index_ == 0 ? count - 1 : index_ - 1);
  const std::wstring& entry = media_[index];
  const int type = TypeOfExtension(ExtensionOf(entry));
  const std::wstring path = IsPictureType(type) || IsVideoType(type) ? entry : std::wstring();
  OpenEntry(path, false);
  current_path_ = path;
  rotation_ = 0;
  ApplyZoom();
  index_ = index;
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
    if (dot == std::wstring::npos || dot == 0) return;
    if (TypeOfExtension(path.substr(dot + 1)) == kTypeUnknown) return;
    index_ = std::min(index_, media_.size());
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
  UINT n = ::DragQueryFileW(drop, 0, file, MAX_PATH);
  ::DragFinish(drop);
  if (n) AddAndShow(file);
}

void CFrameWnd::SaveCurrent() {
  if (current_path_.empty()) return;
  std::wstring source = current_path_;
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
  if (target.empty()) return;
  if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) LogInfo(L"save to %ls failed", target.c_str());
}

void CFrameWnd::RotateCurrent() {
  if (waiting_ || current_path_.empty()) return;
  if (++rotation_ == 4) {
    rotation_ = 0;
    OpenEntry(current_path_, false);
    ApplyZoom();
    return;
  }
  const std::wstring folder = RotationFolder();
  const std::wstring source = IsWebItem(current_path_) ? cache_.CachePath(current_path_) : current_path_;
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

/////////////////////////////////////////////////////////////////////////////
// Full-window mode, bars, menu

void CFrameWnd::EnterFullWindow() {
  ::GetWindowRect(m_hWnd, &saved_rect_);
  full_window_ = true;
  if (current_) current_->SetFullWindow(true);
  const RECT screen = ScreenArea(m_hWnd);
  ::SetWindowPos(m_hWnd, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  Show(L"showmax", false);
  Show(L"fullscreen", false);
  Show(L"shownormal", true);
  Show(L"restore", true);
  Show(L"controlbar", false);
  ShowControlBar();
}

void CFrameWnd::LeaveFullWindow() {
  full_window_ = false;
  if (current_) current_->SetFullWindow(false);
  ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  ::SetWindowPos(m_hWnd, nullptr, saved_rect_.left, saved_rect_.top, saved_rect_.right - saved_rect_.left,
                 saved_rect_.bottom - saved_rect_.top, SWP_NOZORDER | SWP_FRAMECHANGED);
  Show(L"fullscreen", true);
  Show(L"showmax", true);
  Show(L"restore", false);
  Show(L"shownormal", false);
  Show(L"controlbar", false);
  ShowControlBar();
}

void CFrameWnd::ShowControlBar() {
  CControlUI* bar = m_PaintManager.FindControl(L"controlbar");
  if (!bar || bar->IsVisible()) return;
  Show(L"piccontrolbar", !video_);
  Show(L"videocontrolbar", video_);
  const SIZE view = ViewSize();
  bar->SetPos(RECT{0, view.cy - kControlBarHeight, view.cx, view.cy});
  bar->SetVisible(true);
  if (!logo_set_) {
    logo_set_ = true;
    if (auto* logo = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"quolla"))) {
      const std::wstring normal = library_folder_ + L"viewerlogo.png";
      const std::wstring hover = library_folder_ + L"viewerlogo_hover.png";
      if (FileExists(normal)) logo->SetNormalImage(normal.c_str());
      if (FileExists(hover)) {
        logo->SetHotImage(hover.c_str());
        logo->SetPushedImage(hover.c_str());
      }
      logo->SetVisible(true);
    }
  }
}

void CFrameWnd::OnMouseMoveOverWindow(POINT pt) {
  const SIZE view = ViewSize();
  if (pt.x < view.cx && pt.y < view.cy) {
    if (!IsShown(L"titlebtnshow")) Show(L"titlebtnshow", true);
    ShowControlBar();
  } else {
    Show(L"titlebtnshow", false);
    if (current_) Show(L"controlbar", false);
  }
  CControlUI* prev = m_PaintManager.FindControl(L"prepic");
  CControlUI* next = m_PaintManager.FindControl(L"nextpic");
  if (pt.x <= 200 || (pt.x > view.cx - 200 && pt.x < view.cx)) {
    const int top = (view.cy - kArrowSize) / 2;
    if (prev) {
      prev->SetPos(RECT{20, top, 20 + kArrowSize, top + kArrowSize});
      prev->SetVisible(true);
    }
    if (next) {
      next->SetPos(RECT{view.cx - 20 - kArrowSize, top, view.cx - 20, top + kArrowSize});
      next->SetVisible(true);
    }
  } else {
    if (prev) prev->SetVisible(false);
    if (next) next->SetVisible(false);
  }
}

void CFrameWnd::HideMenu() { Show(L"menubk", false); }

void CFrameWnd::OpenContextMenu(POINT pt) {
  CControlUI* menu = m_PaintManager.FindControl(L"menubk");
  if (!menu) return;
  const bool full = IsShown(L"fullscreen");
  Show(L"menu_fullscreen", full);
  Show(L"menu_restore", !full);
  if (video_) {
    Show(L"menu_rotate", false);
    Show(L"menu_origin", false);
    Show(L"menu_mute", IsShown(L"mute"));
    Show(L"menu_unmute", IsShown(L"unmute"));
    Show(L"menu_play", IsShown(L"play"));
    Show(L"menu_pause", IsShown(L"pause"));
  } else {
    for (const wchar_t* name : {L"menu_mute", L"menu_unmute", L"menu_play", L"menu_pause"}) Show(name, false);
    Show(L"menu_rotate", true);
    Show(L"menu_origin", true);
  }
  CControlUI* origin = m_PaintManager.FindControl(L"origin");
  CControlUI* rotate = m_PaintManager.FindControl(L"rotate");
  Enable(L"menu_origin", !video_ && origin && origin->IsEnabled());
  Enable(L"menu_rotate", !video_ && rotate && rotate->IsEnabled());
  Show(L"menu_quolla", false);

  const SIZE view = ViewSize();
  const int left = view.cx < pt.x + 145 ? pt.x - 150 : pt.x + 5;
  const int top = view.cy < pt.y + kMenuHeight + 5 ? pt.y - 158 : pt.y + 5;
  menu->SetPos(RECT{left, top, left + kMenuWidth, top + kMenuHeight});
  menu->SetVisible(true);
  menu->SetFocus();
}

bool CFrameWnd::IsOnActiveControl(POINT pt) { return IsActive(m_PaintManager.FindControl(pt)); }

void CFrameWnd::OnClose() {
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  if (full_window_) LeaveFullWindow();
  Show(L"piclayer", false);
  Show(L"gif", false);
  Show(L"controlbar", false);
  m_PaintManager.Invalidate();
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (close_callback_) close_callback_(0);
}

/////////////////////////////////////////////////////////////////////////////
// Messages

void CFrameWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    OnWindowInit();
  } else if ((msg.sType == DUI_MSGTYPE_VALUECHANGED || msg.sType == DUI_MSGTYPE_MOVEVALUECHANGED) &&
             msg.pSender && msg.pSender->GetName() == L"sliderPlay") {
    Seek();
  }
  WindowImplBase::Notify(msg);
}

void CFrameWnd::OnClick(TNotifyUI& msg) {
  const std::wstring name = msg.pSender ? msg.pSender->GetName().str() : std::wstring();
  auto is = [&name](std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names) {
      if (name == n) return true;
    }
    return false;
  };
  if (is({L"narrow"})) {
    ZoomStep(false);
  } else if (is({L"magnify"})) {
    ZoomStep(true);
  } else if (is({L"nextpic"})) {
    StepEntry(true);
  } else if (is({L"prepic"})) {
    StepEntry(false);
  } else if (is({L"quolla", L"menu_quolla"})) {
    ::ShellExecuteW(nullptr, L"open", kLogoPage, nullptr, nullptr, SW_SHOWMAXIMIZED);
  } else if (is({L"toprestore"})) {
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Show(L"toprestore", false);
    Show(L"top", true);
  } else if (is({L"top"})) {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Show(L"toprestore", true);
    Show(L"top", false);
  } else {
    // The rest also close the context menu.
    if (is({L"pause", L"menu_pause"})) {
      Pause();
    } else if (is({L"play", L"menu_play"})) {
      Play();
    } else if (is({L"mute", L"menu_mute"})) {
      Mute();
    } else if (is({L"unmute", L"menu_unmute"})) {
      Unmute();
    } else if (is({L"showmax", L"fullscreen", L"menu_fullscreen"})) {
      EnterFullWindow();
    } else if (is({L"shownormal", L"restore", L"menu_restore"})) {
      LeaveFullWindow();
    } else if (is({L"fullmodeclosebtn"})) {
      ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    } else if (is({L"origin", L"menu_origin"})) {
      ZoomToActualSize();
    } else if (is({L"rotate", L"menu_rotate"})) {
      RotateCurrent();
    } else if (is({L"save", L"menu_save"})) {
      SaveCurrent();
    } else {
      WindowImplBase::OnClick(msg);
      return;
    }
    HideMenu();
  }
}

LRESULT CFrameWnd::OnNcHitTest(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  handled = TRUE;
  POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client = {};
  ::GetClientRect(m_hWnd, &client);
  const RECT box = m_PaintManager.GetSizeBox();
  const bool left = pt.x < client.left + box.left;
  const bool right = pt.x >= client.right - box.right;
  if (pt.y < client.top + box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (pt.y >= client.bottom - box.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return HTCLIENT;
}

LRESULT CFrameWnd::OnMouseWheel(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = TRUE;
  if (!waiting_) ZoomStep(static_cast<short>(HIWORD(wparam)) > 0);
  return 0;
}

LRESULT CFrameWnd::OnSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  LRESULT result = 0;
  m_PaintManager.MessageHandler(msg, wparam, lparam, result);
  handled = TRUE;
  if (wparam == SIZE_MINIMIZED) return result;
  if (current_) {
    const SIZE view = ViewSize();
    current_->SetViewSize(view.cx, view.cy);
    ApplyZoom();
  }
  ::PostMessageW(m_hWnd, UM_UPDATEVIDEORECT, 0, 0);
  CControlUI* bar = m_PaintManager.FindControl(L"controlbar");
  if (bar && bar->IsVisible()) {
    const SIZE view = ViewSize();
    bar->SetPos(RECT{0, view.cy - kControlBarHeight, view.cx, view.cy});
  }
  return result;
}

LRESULT CFrameWnd::OnLButtonDown(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const SIZE view = ViewSize();
  const bool pans = current_ && current_->IsVisible() && current_->IsPanEnabled() &&
                    ::PtInRect(&current_->GetPos(), pt) &&
                    (current_->GetWidth() > view.cx || current_->GetHeight() > view.cy);
  if (pans || IsOnActiveControl(pt)) {
    handled = FALSE;
    return 0;
  }
  POINT screen = pt;
  ::ClientToScreen(m_hWnd, &screen);
  ::PostMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  handled = TRUE;
  return 0;
}

LRESULT CFrameWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_KILLFOCUS:
      HideMenu();
      break;
    case WM_NCMOUSEMOVE:
      Show(L"prepic", false);
      Show(L"nextpic", false);
      break;
    case WM_KEYDOWN:
      if (wparam == 'V' && ::GetKeyState(VK_CONTROL) < 0) {
        if (drag_and_paste_) Paste();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wparam == kTimerShowCurrent) {
        if (initialised_) {
          ::KillTimer(m_hWnd, kTimerShowCurrent);
          LoadCurrentEntry();
        }
        return 0;
      }
      if (wparam == kTimerVideoTime) {
        UpdateTime();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      OnMouseMoveOverWindow(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      break;
    case WM_LBUTTONDOWN: {
      CControlUI* menu = m_PaintManager.FindControl(L"menubk");
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (menu && menu->IsVisible() && !::PtInRect(&menu->GetPos(), pt)) HideMenu();
      break;
    }
    case WM_LBUTTONDBLCLK: {
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (video_ && !IsOnActiveControl(pt)) {
        if (IsShown(L"play")) {
          Play();
        } else {
          Pause();
        }
        return 0;
      }
      break;
    }
    case WM_RBUTTONUP:
      OpenContextMenu(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
      Show(L"controlbar", false);
      break;
    case kPlayerMessage:
      if (wparam == kPlayerEndOfStream) {
        EndOfStream();
        return 0;
      }
      break;
    case UM_SHOWCURRENT:
      if (wparam == 3 && lparam == 3 && initialised_) ::SetTimer(m_hWnd, kTimerShowCurrent, 1, nullptr);
      return 0;
    case UM_DOWNLOADDONE:
      OnDownloadDone();
      return 0;
    case UM_UPDATEVIDEORECT:
      if (video_) MoveVideo();
      return 0;
    case UM_RUNTASK:
      (*reinterpret_cast<std::function<void()>*>(wparam))();
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

/////////////////////////////////////////////////////////////////////////////
// Video

void CFrameWnd::WriteTimeLabel(uint64_t position_ms, uint64_t duration_ms) {
  const uint64_t p = position_ms / 1000, d = duration_ms / 1000;
  wchar_t text[96];
  swprintf(text, 96, L"%02llu:%02llu:%02llu/%02llu:%02llu:%02llu", static_cast<unsigned long long>(p / 3600),
           static_cast<unsigned long long>(p / 60 % 60), static_cast<unsigned long long>(p % 60),
           static_cast<unsigned long long>(d / 3600), static_cast<unsigned long long>(d / 60 % 60),
           static_cast<unsigned long long>(d % 60));
  if (CControlUI* label = m_PaintManager.FindControl(L"lblTime")) label->SetText(text);
}

void CFrameWnd::SetPlayerVolume() {
  if (!player_) return;
  int32_t volume = volume_;
  player_setparam(player_, PARAM_AUDIO_VOLUME, &volume);
}

bool CFrameWnd::OpenVideo(const std::wstring& path) {
  if (!::IsWindow(m_hWnd)) return false;
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));

  player_ = player_open(WideToAnsi(path).c_str(), m_hWnd);
  if (!player_) {
    // Nothing to play: an empty video area and a zero time.
    LogInfo(L"video cannot be opened: %ls", path.c_str());
    WriteTimeLabel(0, 0);
    Show(L"mute", true);
    Show(L"unmute", false);
    Show(L"play", true);
    Show(L"pause", false);
    if (slider) {
      slider->SetMaxValue(0);
      slider->SetValue(0);
    }
    return false;
  }
  int32_t width = 0, height = 0, zero = 0, volume = volume_;
  int64_t duration = 0;
  player_getparam(player_, PARAM_VIDEO_WIDTH, &width);
  player_getparam(player_, PARAM_VIDEO_HEIGHT, &height);
  player_getparam(player_, PARAM_MEDIA_DURATION, &duration);
  player_setparam(player_, PARAM_RENDER_MODE, &zero);
  player_setparam(player_, PARAM_AUDIO_VOLUME, &volume);
  player_play(player_);
  playing_ = true;
  video_width_ = width;
  video_height_ = height;
  duration_ = duration > 0 ? static_cast<uint64_t>(duration) : 0;

  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = *saved_volume_;
  SetPlayerVolume();
  Show(L"mute", true);
  Show(L"unmute", false);
  Play();
  if (slider) {
    slider->SetMaxValue(static_cast<int>(duration_ / 1000));
    slider->SetValue(0);
  }
  video_rect_ = RECT{0, 0, width, height};
  player_setrect(player_, 0, 0, 0, width, height);
  player_setrect(player_, 1, 0, 0, width, height);
  return true;
}

void CFrameWnd::Play() {
  if (player_) {
    player_play(player_);
    playing_ = true;
  } else {
    // After the end of the stream: start the entry again.
    OpenEntry(current_path_, false);
    if (current_) current_->ApplyZoom(true);
    if (!player_) return;
  }
  Show(L"play", false);
  Show(L"pause", true);
}

void CFrameWnd::Pause() {
  if (player_ && playing_) {
    player_pause(player_);
    playing_ = false;
  }
  Show(L"play", true);
  Show(L"pause", false);
}

void CFrameWnd::Mute() {
  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = -1000;
  SetPlayerVolume();
  Show(L"mute", false);
  Show(L"unmute", true);
}

void CFrameWnd::Unmute() {
  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = *saved_volume_;
  SetPlayerVolume();
  Show(L"mute", true);
  Show(L"unmute", false);
}

void CFrameWnd::Seek() {
  if (!video_ || !playing_ || !player_) return;
  auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));
  if (!slider) return;
  int64_t position = static_cast<int64_t>(slider->GetValue()) * 1000;
  position = std::clamp<int64_t>(position, 0, static_cast<int64_t>(duration_));
  player_seek(player_, position);
}

void CFrameWnd::UpdateTime() {
  if (!video_ || !playing_) return;
  int64_t position = 0;
  if (player_) player_getparam(player_, PARAM_MEDIA_POSITION, &position);
  if (position < 0) position = 0;
  WriteTimeLabel(static_cast<uint64_t>(position), duration_);
  if (auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"))) {
    slider->SetValue(static_cast<int>(position / 1000));
  }
}

void CFrameWnd::EndOfStream() {
  WriteTimeLabel(0, duration_);
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  Show(L"play", true);
  Show(L"pause", false);
  if (auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"))) slider->SetValue(0);
}

void CFrameWnd::MoveVideo() {
  if (!current_) return;
  video_rect_ = current_->GetPos();
  if (!player_) return;
  const int w = video_rect_.right - video_rect_.left, h = video_rect_.bottom - video_rect_.top;
  player_setrect(player_, 0, video_rect_.left, video_rect_.top, w, h);
  player_setrect(player_, 1, video_rect_.left, video_rect_.top, w, h);
}

void CFrameWnd::ClosePlayer() {
  if (player_) player_close(player_);
  player_ = nullptr;
  playing_ = false;
}

}  // namespace pictra
