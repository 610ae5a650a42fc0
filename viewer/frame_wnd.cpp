/*
 * The viewer's main DuiLib window. It holds the media list and current index, the picture and GIF
 * controls, the download cache and the background picture loader, and it turns control events and
 * window messages into zoom, play, save and navigation actions. ShowMediaList posts
 * UM_SHOWCURRENT, which becomes a one-millisecond timer that loads the current entry once
 * initialised_ is set. OnWindowInit finds the controls, applies the texts and loads the entry
 * itself. Download workers and the loader report back only through posted messages handled in
 * HandleMessage.
 */
#include "frame_wnd.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "clipboard_reader.h"
#include "file_ops.h"
#include "frame_wnd_parts.h"
#include "media_types.h"
#include "messages.h"
#include "util.h"
#include "zoom.h"

using namespace DuiLib;

namespace pictra {

using namespace frame;

namespace {

// Tooltip slots of parameter 2, in order.
const wchar_t* const kTooltipSlots[] = {L"fullscreen", L"restore", L"mute",   L"unmute",    L"play",
                                        L"pause",      L"narrow",  L"magnify", L"origin",   L"rotate",
                                        L"save",       L"top",     L"toprestore", L"quolla"};
// Derived from the slot array, so kDefaultTooltips must hold exactly as many texts.
constexpr size_t kTooltipCount = sizeof kTooltipSlots / sizeof kTooltipSlots[0];

// Entry i is the default text for slot i.
const wchar_t* const kDefaultTooltips[kTooltipCount] = {
    L"全屏", L"退出全屏", L"静音", L"取消静音", L"播放", L"暂停", L"缩小", L"放大", L"原始大小", L"向右翻转",
    L"下载", L"置顶", L"取消置顶", L"欢迎使用 Quolla 图片查看器，访问 www.quolla.com 了解更多"};

// Context-menu items and the tooltip slot each takes its text from.
const struct {
  // Name of the menu control whose text is set.
  const wchar_t* item;
  // The tooltip slot whose text it copies.
  const wchar_t* tooltip;
} kMenuTexts[] = {
    {L"menu_fullscreen", L"fullscreen"}, {L"menu_restore", L"restore"}, {L"menu_mute", L"mute"},
    {L"menu_unmute", L"unmute"},         {L"menu_play", L"play"},       {L"menu_pause", L"pause"},
    {L"menu_origin", L"origin"},         {L"menu_rotate", L"rotate"},   {L"menu_save", L"save"},
};

const wchar_t kDefaultCaption[] = L"Quolla 图片查看器";
const wchar_t kDefaultSaveName[] = L"QL";
const wchar_t kLogoPage[] = L"https://www.quolla.com/";

}  // namespace

// ask_save_path starts as the real dialog and can be replaced. The download workers start here,
// before any window exists; their results are posted only after InitWindow names this window.
CFrameWnd::CFrameWnd(HMODULE module, std::wstring library_folder, std::wstring cache_folder)
    : ask_save_path(&AskSavePath),
      module_(module),
      library_folder_(std::move(library_folder)),
      cache_(std::move(cache_folder)) {
  for (size_t i = 0; i < kTooltipCount; ++i) tooltips_[kTooltipSlots[i]] = kDefaultTooltips[i];
  // Menu texts are copies, so every change to tooltips_ has to repeat this step.
  for (const auto& m : kMenuTexts) menu_texts_[m.item] = tooltips_[m.tooltip];
  save_name_ = kDefaultSaveName;
  caption_ = kDefaultCaption;
  cache_.StartWorkers(4);
}

CFrameWnd::~CFrameWnd() { ClosePlayer(); }

void CFrameWnd::SetTooltips(const std::wstring& texts) {
  std::vector<std::wstring> parts = SplitAt(texts, L';');
  // A list with fewer than 14 parts is ignored as a whole; parts beyond 14 are unused.
  if (parts.size() < kTooltipCount) return;
  for (size_t i = 0; i < kTooltipCount; ++i) tooltips_[kTooltipSlots[i]] = parts[i];
  for (const auto& m : kMenuTexts) menu_texts_[m.item] = tooltips_[m.tooltip];
  // Before initialisation, OnWindowInit applies the texts instead.
  if (initialised_) ApplyTexts();
}

void CFrameWnd::SetCaption(const std::wstring& caption) {
  caption_ = caption;
  // An empty caption is stored but leaves the window title unchanged.
  if (!caption.empty() && m_hWnd) ::SetWindowTextW(m_hWnd, caption.c_str());
}

void CFrameWnd::ShowMediaList(const std::wstring& file_list, int start_index) {
  media_ = ParseFileList(file_list);
  lower_media_.clear();
  // A lower-case copy of every entry, for case-insensitive lookups.
  for (const std::wstring& entry : media_) lower_media_.insert(ToLower(entry));
  index_ = ClampIndex(start_index, media_.size());
  loader_.SetHint(PictureHint());
  // The start entry decodes while the window shows itself.
  if (index_ < media_.size()) DecodeAhead(media_[index_]);
  ::PostMessageW(m_hWnd, UM_SHOWCURRENT, 3, 3);
}

PictureSurface::LoadHint CFrameWnd::PictureHint() const {
  // A picture is shown at most as large as the window may grow.
  PictureSurface::LoadHint hint;
  // The hint uses the whole screen area, since the window may grow to it; fit follows show_mode_.
  const RECT screen = ScreenArea(m_hWnd);
  hint.view = SIZE{screen.right - screen.left, screen.bottom - screen.top};
  hint.fit = show_mode_ != 0;
  hint.notify = m_hWnd;
  hint.message = UM_FULLPICTURE;
  return hint;
}

void CFrameWnd::DecodeAhead(const std::wstring& entry) {
  const std::wstring extension = ToLower(ExtensionOf(entry));
  // Web items, non-pictures and GIFs are not decoded ahead, nor is the file the picture layer
  // already shows.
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
  // DuiLib asks for class names it does not know; nullptr leaves the name unresolved.
  if (wcscmp(pstrClass, L"PictureLayout") == 0) return new CPictureLayout();
  if (wcscmp(pstrClass, L"GifAnim") == 0) return new CGifPictureUI();
  return nullptr;
}

void CFrameWnd::InitWindow() {
  CenterWindow();
  // From here on, download results are posted to this window.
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
  // Dropped files are accepted only when drag-and-paste is on; Ctrl+V checks the same flag.
  if (drag_and_paste_) ::DragAcceptFiles(m_hWnd, TRUE);

  SetIcon(101);
  // An icon file next to the library replaces the resource icon set just above.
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

  // dynamic_cast gives null when a control is missing or of another class, so every later use
  // checks.
  piclayer_ = dynamic_cast<CPictureLayout*>(m_PaintManager.FindControl(L"piclayer"));
  gif_ = dynamic_cast<CGifPictureUI*>(m_PaintManager.FindControl(L"gif"));
  HCURSOR cursor = ::LoadCursorW(module_, MAKEINTRESOURCEW(102));
  // Cursor resource 102 falls back to the system hand.
  if (!cursor) cursor = ::LoadCursor(nullptr, IDC_HAND);
  for (CControlUIEx* c : {static_cast<CControlUIEx*>(piclayer_), static_cast<CControlUIEx*>(gif_)}) {
    if (!c) continue;
    c->SetDragCursor(cursor);
    c->SetOwner(m_hWnd);
  }
  // The picture layer is preferred; the GIF control is used only when it is missing.
  current_ = piclayer_ ? static_cast<CControlUIEx*>(piclayer_) : gif_;
  if (CControlUI* scale = m_PaintManager.FindControl(L"scaleshow")) scale->SetMouseEnabled(false);

  ApplyTexts();
  Show(L"prepic", false);
  Show(L"nextpic", false);
  if (current_) Show(L"controlbar", false);

  // Set before loading: a UM_SHOWCURRENT that arrived earlier did nothing, so the entry is loaded
  // here instead.
  initialised_ = true;
  LoadCurrentEntry();
  ::SetTimer(m_hWnd, kTimerVideoTime, 100, nullptr);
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
  // The base class still receives every notification.
  WindowImplBase::Notify(msg);
}

// The navigation, zoom, logo and topmost buttons leave the context menu open. The actions after
// them hide it, and names not listed go to the base class without hiding it.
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

// Only the size-box margins give resize codes, with corner codes where two margins meet: with
// 4-pixel margins, client point (2, 2) is HTTOPLEFT. Everything else is client area, and dragging
// is handled in OnLButtonDown.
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
  // The sign of the wheel delta picks the zoom direction; the wheel is ignored while waiting_.
  if (!waiting_) ZoomStep(static_cast<short>(HIWORD(wparam)) > 0);
  return 0;
}

LRESULT CFrameWnd::OnSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  LRESULT result = 0;
  // The paint manager lays out first, so the view size below is current.
  m_PaintManager.MessageHandler(msg, wparam, lparam, result);
  handled = TRUE;
  // A minimised window's client area is empty, so nothing is resized.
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
    // The visible control bar stays pinned to the bottom edge at kControlBarHeight.
    bar->SetPos(RECT{0, view.cy - kControlBarHeight, view.cx, view.cy});
  }
  return result;
}

LRESULT CFrameWnd::OnLButtonDown(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const SIZE view = ViewSize();
  // A click pans only on the visible current control, and only when the picture is larger than the
  // view in either direction.
  const bool pans = current_ && current_->IsVisible() && current_->IsPanEnabled() &&
                    ::PtInRect(&current_->GetPos(), pt) &&
                    (current_->GetWidth() > view.cx || current_->GetHeight() > view.cy);
  if (pans || IsOnActiveControl(pt)) {
    handled = FALSE;
    return 0;
  }
  // Any other click outside active controls is posted as a caption press so the whole window
  // drags; posting lets this handler return first.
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
      // GetKeyState is negative while Ctrl is down; Ctrl+V is consumed even when pasting is off.
      if (wparam == 'V' && ::GetKeyState(VK_CONTROL) < 0) {
        if (drag_and_paste_) Paste();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wparam == kTimerShowCurrent) {
        // Until initialisation the timer keeps firing; it is killed only once the entry can load.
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
      // A click outside the visible menu hides it and still goes on to the base class.
      if (menu && menu->IsVisible() && !::PtInRect(&menu->GetPos(), pt)) HideMenu();
      break;
    }
    case WM_LBUTTONDBLCLK: {
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (video_ && !IsOnActiveControl(pt)) {
        // A visible play button means playback is paused, so a double click toggles between the
        // two.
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
      HideControlBar();
      break;
    case kPlayerMessage:
      if (wparam == kPlayerEndOfStream) {
        EndOfStream();
        return 0;
      }
      break;
    case UM_SHOWCURRENT:
      // Only the (3, 3) pair posted by ShowMediaList counts; the 1 ms timer defers the load past
      // pending messages.
      if (wparam == 3 && lparam == 3 && initialised_) ::SetTimer(m_hWnd, kTimerShowCurrent, 1, nullptr);
      return 0;
    case UM_DOWNLOADDONE:
      OnDownloadDone();
      return 0;
    case UM_UPDATEVIDEORECT:
      if (video_) MoveVideo();
      return 0;
    case UM_FULLPICTURE:
      if (current_) current_->Invalidate();
      return 0;
    // wparam points to a std::function that is run but not freed here, so its owner must keep it
    // alive until then.
    case UM_RUNTASK:
      (*reinterpret_cast<std::function<void()>*>(wparam))();
      return 0;
    default:
      break;
  }
  // Messages not returned above reach the base class.
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

}  // namespace pictra
