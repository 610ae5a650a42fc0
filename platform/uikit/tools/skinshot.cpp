// skinshot: opens the product's windows from the embedded skin archives in
// the states a user sees, and saves a picture of each (development tool; the
// windows are built exactly as the programs build them, with stand-ins for
// the browser and the picture control).
//   skinshot.exe <scene> <out.png> [--dpi 120] [--hold ms]
//   skinshot.exe --list
// Scenes: mainframe-login, mainframe-main, balloons, menu, menu-nologin,
// menu-service, popuwnd, toast, about, update-optional, update-required,
// viewer-picture, viewer-video, viewer-menu.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIlib.h"

using namespace DuiLib;

namespace {

// A kit window for any layout; the tool owns it.
class ShotWnd : public WindowImplBase {
 public:
  ShotWnd(const wchar_t* skin, const wchar_t* cls) : skin_(skin), cls_(cls) {}
  CPaintManagerUI& pm() { return m_PaintManager; }
  template <typename T = CControlUI>
  T* Find(const wchar_t* name) {
    // The cast is unchecked, so T must be the type of the control that the layout defines under
    // that name.
    return static_cast<T*>(m_PaintManager.FindControl(name));
  }

 protected:
  CDuiString GetSkinFile() override { return skin_.c_str(); }
  LPCTSTR GetWindowClassName() const override { return cls_.c_str(); }
  // Each PictureLayout tag becomes a plain control, which the viewer scene can then give a
  // stretched background image. Any other class returns nullptr and is left to the kit.
  CControlUI* CreateControl(LPCTSTR cls) override {
    // The viewer's picture control draws its picture as a stretched image.
    if (wcscmp(cls, L"PictureLayout") == 0) return new CControlUI();
    return nullptr;
  }
  // Left empty because g_windows owns every ShotWnd and deletes it. Deleting the window here as
  // well would free it twice.
  void OnFinalMessage(HWND) override {}

 private:
  std::wstring skin_;
  std::wstring cls_;
};

// A plain desktop behind the windows, so that shadows show as on a desktop.
class Backdrop : public CWindowWnd {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"SkinShotBackdrop"; }
  // Erasing paints a gradient between two colours into the DC passed in wParam. Returning 1 tells
  // Windows the background is done, so the default erase does not paint over it.
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_ERASEBKGND) {
      RECT rc;
      ::GetClientRect(m_hWnd, &rc);
      CRenderEngine::DrawGradient(reinterpret_cast<HDC>(w), rc, 0xFFDCE6EF, 0xFFB9CAD9, true);
      return 1;
    }
    return CWindowWnd::HandleMessage(msg, w, l);
  }
};

bool LoadSkin(int id) {
  // The id names a zip resource in the resource module. A false return makes wmain exit with code
  // 2.
  return CPaintManagerUI::SetResourceZip(CPaintManagerUI::GetResourceDll(), MAKEINTRESOURCEW(id));
}

void Pump(DWORD ms) {
  DWORD end = ::GetTickCount() + ms;
  // The signed difference keeps the deadline right across a GetTickCount wrap. For example, end =
  // 5 and now = 0xFFFFFFFE gives 7, so the loop keeps pumping.
  while (static_cast<int>(end - ::GetTickCount()) > 0) {
    MSG msg;
    while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
      // The kit sees each message first; only the ones it does not take are translated and
      // dispatched normally.
      if (!CPaintManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
    ::Sleep(10);
  }
}

bool PngEncoder(CLSID* clsid) {
  UINT num = 0, size = 0;
  // Two calls are needed: the first gets the count and byte size, the second fills a block big
  // enough for the codec entries and the strings they point to.
  Gdiplus::GetImageEncodersSize(&num, &size);
  if (size == 0) return false;
  std::vector<BYTE> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(num, size, codecs);
  for (UINT i = 0; i < num; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  // Reached when no encoder has the PNG MIME type; clsid is then left unwritten.
  return false;
}

// Saves the screen area rc as PNG.
bool Capture(RECT rc, const wchar_t* path) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = ::GetDC(NULL);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateCompatibleBitmap(screen, w, h);
  // CAPTUREBLT makes the copy include layered windows, such as shadows and translucent popups, as
  // they appear on screen.
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY | CAPTUREBLT);
  ::SelectObject(mem, old);
  bool ok = false;
  {
    // The bitmap is deselected from the memory DC before GDI+ reads it. The inner scope destroys
    // the GDI+ Bitmap before the HBITMAP is deleted.
    Gdiplus::Bitmap image(bmp, NULL);
    CLSID clsid;
    ok = PngEncoder(&clsid) && image.Save(path, &clsid, NULL) == Gdiplus::Ok;
  }
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(NULL, screen);
  return ok;
}

RECT Around(HWND hwnd, int margin) {
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  ::InflateRect(&rc, margin, margin);
  return rc;
}

RECT Join(RECT a, RECT b) {
  RECT r;
  ::UnionRect(&r, &a, &b);
  return r;
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(NULL, path, MAX_PATH);
  std::wstring p(path);
  // The result keeps the trailing backslash. With no backslash, npos + 1 wraps to 0 and the result
  // is empty.
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

// A landscape photo stand-in for the viewer, written once to a temp file.
std::wstring SamplePicture(int w, int h, bool video) {
  wchar_t dir[MAX_PATH];
  ::GetTempPathW(MAX_PATH, dir);
  // Each call redraws and overwrites the file, so the picture always matches the size asked for.
  // The Save result is not checked.
  std::wstring path = std::wstring(dir) + (video ? L"skinshot_video.png" : L"skinshot_picture.png");
  Gdiplus::Bitmap bmp(w, h, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bmp);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::LinearGradientBrush sky(Gdiplus::Point(0, 0), Gdiplus::Point(0, h),
                                   video ? Gdiplus::Color(255, 20, 24, 38) : Gdiplus::Color(255, 255, 183, 120),
                                   video ? Gdiplus::Color(255, 62, 44, 80) : Gdiplus::Color(255, 120, 170, 230));
  g.FillRectangle(&sky, 0, 0, w, h);
  Gdiplus::SolidBrush sun(video ? Gdiplus::Color(255, 250, 240, 200) : Gdiplus::Color(255, 255, 236, 170));
  // Every shape is a fraction of w and h. For 600x400 the sun sits at (372, 72) and is 80 across.
  g.FillEllipse(&sun, w * 62 / 100, h * 18 / 100, h / 5, h / 5);
  Gdiplus::Point farPts[] = {{0, h * 70 / 100}, {w * 20 / 100, h * 45 / 100}, {w * 38 / 100, h * 62 / 100},
                          {w * 58 / 100, h * 38 / 100}, {w * 80 / 100, h * 60 / 100}, {w, h * 48 / 100},
                          {w, h}, {0, h}};
  Gdiplus::SolidBrush farBrush(video ? Gdiplus::Color(255, 40, 40, 70) : Gdiplus::Color(255, 88, 120, 170));
  g.FillPolygon(&farBrush, farPts, 8);
  Gdiplus::Point nearPts[] = {{0, h * 82 / 100}, {w * 30 / 100, h * 66 / 100}, {w * 55 / 100, h * 80 / 100},
                           {w * 78 / 100, h * 70 / 100}, {w, h * 84 / 100}, {w, h}, {0, h}};
  Gdiplus::SolidBrush nearBrush(video ? Gdiplus::Color(255, 18, 18, 30) : Gdiplus::Color(255, 46, 84, 120));
  g.FillPolygon(&nearBrush, nearPts, 7);
  CLSID clsid;
  PngEncoder(&clsid);
  bmp.Save(path.c_str(), &clsid, NULL);
  return path;
}

struct Scene {
  // wmain loads this skin before calling run, so run can open layouts from it.
  int skin;  // ZIPRES id
  std::function<RECT()> run;  // shows the windows; returns the area to capture
};

// Owns every window a scene opens. It is emptied only after the capture, so the windows stay on
// screen until the shot is taken.
std::vector<std::unique_ptr<CWindowWnd>> g_windows;

template <typename T>
T* Keep(T* w) {
  // The vector takes ownership; the pointer returned stays valid until g_windows is cleared.
  g_windows.emplace_back(w);
  return w;
}

ShotWnd* Open(const wchar_t* skin, const wchar_t* cls, DWORD style, DWORD exStyle = 0, HWND parent = NULL) {
  ShotWnd* w = Keep(new ShotWnd(skin, cls));
  // The window is created at 0,0 with a default size and centred afterwards. A failure ends the
  // process with code 2, the same code as a missing skin.
  if (!w->Create(parent, L"Talvo", style, exStyle, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT)) {
    fwprintf(stderr, L"cannot create %ls\n", skin);
    ::ExitProcess(2);
  }
  w->CenterWindow();
  return w;
}

void ShowNoActivate(HWND h) { ::ShowWindow(h, SW_SHOWNOACTIVATE); }

RECT MainFrameLogin() {
  ShotWnd* w = Open(L"MainFrame.xml", L"CMainFrame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  w->ShowWindow(true);
  Pump(900);
  return Around(*w, 24);
}

RECT MainFrameMain() {
  ShotWnd* w = Open(L"MainFrame.xml", L"CMainFrame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  ::SetWindowPos(*w, NULL, 0, 0, 900, 560, SWP_NOZORDER | SWP_NOMOVE);
  w->CenterWindow();
  // Shows the title parts that the layout keeps hidden, selects the second tab, and fills the
  // browser area with a flat colour.
  for (const wchar_t* n : {L"titletext", L"titletext1", L"topbtn", L"btnrestore"}) w->Find(n)->SetVisible(true);
  static_cast<CTabLayoutUI*>(w->Find(L"webtab"))->SelectItem(1);
  w->Find(L"BrowserClientLayout")->SetBkColor(0xFFF4F6F8);
  w->ShowWindow(true);
  Pump(600);
  return Around(*w, 24);
}

RECT Balloons() {
  std::wstring images = ExeFolder() + L"images\\";
  struct Shot {
    const wchar_t* title;
    const wchar_t* content;
    const wchar_t* picture;
    int kind;
    int badge;
  } shots[] = {
      {L"访客 1024", L"您好，请问这款产品支持七天无理由退货吗？", L"pc.png", 0, 3},
      {L"系统提醒", L"客户等待已超过 3 分钟，请尽快回复", L"warning.png", 1, 0},
      {L"转接请求", L"客服小李请求将会话转接给您", L"system.png", 2, 1},
  };
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int offset = 0;
  RECT area = {};
  for (const Shot& s : shots) {
    ShotWnd* w = Open(L"balloonwnd.xml", L"talvoballon", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    w->Find(L"lbl_title")->SetText(s.title);
    // Kind 1 gets a red title; the other kinds get blue.
    static_cast<CLabelUI*>(w->Find(L"lbl_title"))->SetTextColor(s.kind == 1 ? 0xFFFF0000 : 0xFF0DA7DB);
    w->Find(L"lbl_content")->SetText(s.content);
    w->Find<CButtonUI>(L"btnpic")->SetNormalImage((images + s.picture).c_str());
    // The confirm row appears only for kind 2, which is why that balloon is taller (106 instead of
    // 60).
    w->Find(L"horconfirm")->SetVisible(s.kind == 2);
    if (s.badge) {
      w->Find(L"btncircle")->SetVisible(true);
      w->Find(L"btncircle")->SetText(std::to_wstring(s.badge).c_str());
    }
    int h = s.kind == 2 ? 106 : 60;
    // Balloons stack upward from the bottom right of the work area, 4 px in from the edges. Each
    // step adds the height plus 8. The first sits at bottom-64, the second at bottom-132, and the
    // third at bottom-246.
    int top = work.bottom - h - offset - 4;
    ::SetWindowPos(*w, HWND_TOPMOST, work.right - 270 - 4, top, 270, h, SWP_NOACTIVATE);
    ShowNoActivate(*w);
    offset += s.kind == 2 ? 114 : 68;
    // area.right of 0 marks the first balloon. After that, the rect grows to cover each new
    // balloon and its margin.
    area = area.right ? Join(area, Around(*w, 16)) : Around(*w, 16);
  }
  Pump(700);
  return area;
}

RECT Menu(const wchar_t* xml, int up) {
  // An owner window, as the main frame owns the tray menu.
  ShotWnd* owner = Open(L"MainFrame.xml", L"CMainFrame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The anchor is the screen's centre column, 100 px below the middle. up raises it so the chosen
  // menu fits above.
  POINT pt = {work.right / 2, work.bottom / 2 + 100};
  CMenuWnd* menu = CMenuWnd::CreateMenu(nullptr, xml, POINT{pt.x, pt.y - up}, &owner->pm(), nullptr,
                                        eMenuAlignment_Left | eMenuAlignment_Top);
  if (!menu) ::ExitProcess(3);
  HWND hMenu = menu->GetHWND();
  Pump(300);
  // Hover the second item, as the pointer would.
  if (CMenuUI* list = menu->GetMenuUI()) {
    // Falls back to the first item when the menu has only one. The move goes in at 40 px from the
    // item's left edge, halfway down.
    CControlUI* item = list->GetItemAt(list->GetCount() > 1 ? 1 : 0);
    RECT rc = item->GetPos();
    ::SendMessageW(hMenu, WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 40, (rc.top + rc.bottom) / 2));
  }
  Pump(300);
  // The menu's own window is captured, not the owner.
  return Around(hMenu, 20);
}

RECT PopuWnd() {
  ShotWnd* w = Open(L"popuwnd.xml", L"CPopuwnd", 0x10CF0000);
  ::SetWindowPos(*w, NULL, 0, 0, 860, 560, SWP_NOZORDER | SWP_NOMOVE);
  w->CenterWindow();
  w->Find(L"btngoback")->SetEnabled(false);
  // The back button is disabled and the load bar set to 42 to show a page that is half loaded.
  w->Find<CProgressUI>(L"pgload")->SetValue(42);
  w->Find(L"BrowserClientLayout")->SetBkColor(0xFFF4F6F8);
  w->ShowWindow(true);
  Pump(600);
  return Around(*w, 24);
}

RECT Toast() {
  ShotWnd* w = Open(L"toastwnd.xml", L"CToastwnd", 0, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  w->CenterWindow();
  w->Find(L"content")->SetText(L"复制成功");
  // Shown without activation, so the topmost toast does not take focus from the backdrop.
  ShowNoActivate(*w);
  Pump(400);
  return Around(*w, 24);
}

RECT About() {
  ShotWnd* w = Open(L"about.xml", L"CAboutWnd", 0x10CF0000, 0x10);
  w->CenterWindow();
  w->Find(L"lbl_title")->SetText(L"Talvo 客服工作台");
  w->Find(L"lbl_ver")->SetText(L"版本 2.1.0.3");
  w->Find(L"lbl_copyright")->SetText(L"Copyright © 2026 Talvo. 保留所有权利。");
  w->ShowWindow(true);
  Pump(500);
  return Around(*w, 24);
}

RECT Update(bool required) {
  ShotWnd* w = Open(L"update.xml", L"CUpdateWnd", 0x10CF0000);
  w->CenterWindow();
  auto* tab = w->Find<CTabLayoutUI>(L"wizardTab");
  // The optional update uses page 0 and the required one page 1. Only the optional page gets its
  // header hidden and five release-note lines.
  tab->SelectItem(required ? 1 : 0);
  if (!required) {
    w->Find<CListUI>(L"listview")->GetHeader()->SetVisible(false);
    w->Find(L"lbl_explain")->SetText(L"2.1.0.4 版本更新内容：");
    const wchar_t* lines[] = {L"1. 会话列表支持按等待时间排序", L"2. 截图后可直接在输入框中编辑",
                              L"3. 修复了长时间运行后提醒声音消失的问题", L"4. 提升了大量会话时的响应速度",
                              L"5. 其他体验优化"};
    for (const wchar_t* line : lines) {
      auto* item = new CListLabelElementUI();
      item->SetText(line);
      // Items ignore the mouse so that no line picks up a hover look in the shot. Each item is
      // capped at 25 px high.
      item->SetMouseEnabled(false);
      item->SetMaxHeight(25);
      w->Find<CListUI>(L"listview")->Add(item);
    }
  }
  w->ShowWindow(true);
  Pump(500);
  return Around(*w, 24);
}

enum class ViewerState { Picture, Video, Menu };

RECT Viewer(ViewerState state) {
  ShotWnd* w = Open(L"MainWnd.xml", L"QuollaImageViwer", WS_POPUP, WS_EX_WINDOWEDGE);
  w->CenterWindow();
  bool video = state == ViewerState::Video;
  CControlUI* pic = w->Find(L"piclayer");
  // The picture's size matches the pos given below, so it is drawn unscaled. The picture is
  // 600x400 at 60,60 to 660,460; the video is 720x405 at 0,57 to 720,462.
  int pw = video ? 720 : 600, ph = video ? 405 : 400;
  pic->SetBkImage(SamplePicture(pw, ph, video).c_str());
  pic->SetAttribute(L"pos", video ? L"0,57,720,462" : L"60,60,660,460");
  pic->SetVisible(true);
  w->Find(L"piccontrolbar")->SetVisible(!video);
  w->Find(L"videocontrolbar")->SetVisible(video);
  if (video) {
    w->Find(L"lblTime")->SetText(L"00:01:23/00:04:56");
    auto* slider = w->Find<CSliderUI>(L"sliderPlay");
    slider->SetMaxValue(296);
    slider->SetValue(83);
    w->Find(L"play")->SetVisible(false);
    w->Find(L"pause")->SetVisible(true);
  } else {
    w->Find(L"scaleshow")->SetVisible(true);
  }
  if (state == ViewerState::Menu) {
    CControlUI* menu = w->Find(L"menubk");
    // Hides five of the menu's entries, then places the remaining menu at a fixed 140x148 box.
    for (const wchar_t* n : {L"menu_mute", L"menu_unmute", L"menu_play", L"menu_pause", L"menu_quolla"})
      w->Find(n)->SetVisible(false);
    menu->SetAttribute(L"pos", L"300,200,440,348");
    menu->SetVisible(true);
  }
  w->ShowWindow(true);
  Pump(400);
  if (state == ViewerState::Menu) {
    // Control positions are read only after showing and pumping, because a control gets its pos
    // when the window lays it out.
    RECT rc = w->Find(L"menu_origin")->GetPos();
    ::SendMessageW(*w, WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 30, (rc.top + rc.bottom) / 2));
  } else {
    RECT rc = w->Find(L"magnify")->GetPos();
    // In video scenes the pointer rests on the pause button; otherwise it rests on the magnify
    // button.
    if (video) rc = w->Find(L"pause")->GetPos();
    ::SendMessageW(*w, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  }
  Pump(300);
  return Around(*w, 24);
}

const std::map<std::wstring, Scene>& Scenes() {
  // Built once, on the first call. The map keeps its keys in order, so --list prints the scenes
  // sorted.
  static const std::map<std::wstring, Scene> scenes = {
      {L"mainframe-login", {137, MainFrameLogin}},
      {L"mainframe-main", {137, MainFrameMain}},
      {L"balloons", {137, Balloons}},
      {L"menu", {137, [] { return Menu(L"menu.xml", 240); }}},
      {L"menu-nologin", {137, [] { return Menu(L"menu_nologin.xml", 62); }}},
      {L"menu-service", {137, [] { return Menu(L"menu_service.xml", 42); }}},
      {L"popuwnd", {137, PopuWnd}},
      {L"toast", {137, Toast}},
      {L"about", {137, About}},
      {L"update-optional", {137, [] { return Update(false); }}},
      {L"update-required", {137, [] { return Update(true); }}},
      {L"viewer-picture", {105, [] { return Viewer(ViewerState::Picture); }}},
      {L"viewer-video", {105, [] { return Viewer(ViewerState::Video); }}},
      {L"viewer-menu", {105, [] { return Viewer(ViewerState::Menu); }}},
  };
  return scenes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // --list is checked first, so it works with no other arguments.
  if (argc >= 2 && wcscmp(argv[1], L"--list") == 0) {
    for (const auto& s : Scenes()) wprintf(L"%ls\n", s.first.c_str());
    return 0;
  }
  if (argc < 3) {
    fwprintf(stderr, L"usage: skinshot <scene> <out.png> [--dpi n]\n");
    return 1;
  }
  auto it = Scenes().find(argv[1]);
  if (it == Scenes().end()) {
    fwprintf(stderr, L"unknown scene %ls\n", argv[1]);
    return 1;
  }
  // Options are read in name-value pairs starting at the third argument. A trailing name with no
  // value is ignored, and a pair with an unknown name is skipped whole.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--dpi") == 0) CPaintManagerUI::SetScreenDpi(_wtoi(argv[i + 1]));
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // GDI+ must be running before any scene or Capture, since SamplePicture and the PNG save both
  // use it.
  Gdiplus::GdiplusStartup(&token, &input, NULL);
  CPaintManagerUI::SetInstance(::GetModuleHandleW(NULL));
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  if (!LoadSkin(it->second.skin)) {
    fwprintf(stderr, L"skin %d missing\n", it->second.skin);
    return 2;
  }
  Backdrop backdrop;
  int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
  // The backdrop covers the primary screen, and the short pump lets it paint before the scene
  // opens over it.
  backdrop.Create(NULL, L"desktop", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, cx, cy);
  Pump(100);
  RECT area = it->second.run();
  RECT screen = {0, 0, cx, cy};
  ::IntersectRect(&area, &area, &screen);
  bool ok = Capture(area, argv[2]);
  // The windows are destroyed before returning. A failed capture exits with code 4.
  g_windows.clear();
  return ok ? 0 : 4;
}
