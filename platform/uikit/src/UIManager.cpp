/*
 * Implements the per-window paint manager and the process-wide resource settings it relies on.
 * Each manager is tied to one window through a window property, owns the control tree rooted at
 * m_pRoot, and turns the window's messages into control events. Mouse messages are hit-tested to a
 * control and tracked as hover and pressed control, and keys go to the focused control. Painting
 * lays the tree out when flagged, sends the window-init notification on the first paint, and draws
 * into a per-thread back buffer that is then copied to the screen. Controls use the manager for
 * timers, focus, capture, tooltips and notifications, which go to registered notifiers at once or
 * through a posted message; fonts, skin location, DPI and the skin archive are shared
 * process-wide.
 */
#include "UIManager.h"

#include <windowsx.h>

#include <algorithm>
#include <mutex>

#include "UIControl.h"
#include "UIInternal.h"
#include "UIRender.h"
#include "UIShadow.h"

namespace DuiLib {

namespace {

// The name of the window property that holds the manager pointer. FromWindow reads it, and Init,
// the destructor and WM_DESTROY set or remove it.
const wchar_t kManagerProp[] = L"TalvoKitPaintManager";
// Kit timers use ids far above the ones windows pick for themselves.
const UINT_PTR kTimerIdBase = 0x5D000000;

// Resource settings shared by every manager in the process. The setters and most getters take
// lock.
struct Globals {
  std::mutex lock;
  HINSTANCE instance = NULL;
  HINSTANCE resourceDll = NULL;
  CDuiString resourcePath;
  CDuiString resourceZip;
  CDuiString currentPath;
  int resourceType = UILIB_FILE;
  bool cachedZip = false;
  int dpiOverride = 0;
  int dpiSystem = 0;
};

// Heap-allocated and never freed, so the settings stay readable during static destruction.
Globals& G() {
  static Globals* g = new Globals();  // lives until the process ends
  return *g;
}

// The message id is registered once per process. Init calls this, so the id exists before any
// async notification is posted.
UINT AsyncNotifyMessage() {
  static UINT msg = ::RegisterWindowMessageW(L"TalvoKitAsyncNotify");
  return msg;
}

// Drive-letter paths ("C:...") and paths starting with two backslashes count as absolute; a null
// pointer does not.
bool IsAbsolutePath(LPCTSTR p) {
  return p != nullptr && ((p[0] && p[1] == L':') || (p[0] == L'\\' && p[1] == L'\\'));
}

// Any enumerated family means the face exists. Returning 0 stops the enumeration after the first
// hit.
int CALLBACK FoundFamilyProc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param) {
  *reinterpret_cast<bool*>(param) = true;
  return 0;
}

// Names too long for LOGFONT's face field plus its terminator are treated as not installed.
bool FaceInstalled(HDC dc, const std::wstring& face) {
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  bool found = false;
  ::EnumFontFamiliesExW(dc, &lf, FoundFamilyProc, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// Fonts are shared by every window of the process: creating them is slow
// (more so under Wine), and windows ask for the same few again and again.
struct FontCache {
  std::mutex lock;
  std::map<std::wstring, std::wstring> faces;  // requested face -> face used
  std::map<std::wstring, std::pair<HFONT, TEXTMETRICW>> fonts;
};

FontCache& Fonts() {
  static FontCache* f = new FontCache();  // fonts live until the process ends
  return *f;
}

// The face to create for a requested one: itself when installed, otherwise
// the first installed face of a list that renders Chinese well.
std::wstring ResolveFace(HDC dc, const std::wstring& requested) {
  // The caller holds the font cache lock. Each result, fallbacks included, is remembered per
  // requested name, so a missing face is looked up and logged only once per process.
  FontCache& f = Fonts();
  auto it = f.faces.find(requested);
  if (it != f.faces.end()) return it->second;
  std::wstring face = requested;
  if (!FaceInstalled(dc, requested)) {
    static const wchar_t* const kFallbacks[] = {
        L"Microsoft YaHei",     L"微软雅黑",     L"Microsoft YaHei UI", L"WenQuanYi Micro Hei",
        L"文泉驿微米黑",        L"文泉驛微米黑", L"Noto Sans CJK SC",   L"Source Han Sans SC",
        L"SimHei",              L"黑体",         L"SimSun",             L"宋体",
        L"Segoe UI",            L"Tahoma",
    };
    face.clear();
    for (const wchar_t* candidate : kFallbacks) {
      if (FaceInstalled(dc, candidate)) {
        face = candidate;
        break;
      }
    }
    // When no fallback is installed either, the requested name is kept and GDI font mapping picks
    // a face for it.
    if (face.empty()) face = requested;
    kit::Log(L"font \"%ls\" is not installed; using \"%ls\"", requested.c_str(), face.c_str());
  }
  f.faces[requested] = face;
  return face;
}

// Hands a mouse-button message to target as an event of the given type.
void SendButtonEvent(CControlUI* target, int type, WPARAM wParam, LPARAM lParam, POINT pt) {
  TEventUI event;
  event.Type = type;
  event.pSender = target;
  event.wParam = wParam;
  event.lParam = lParam;
  event.ptMouse = pt;
  // The mouse message's wParam holds the MK_ key and button flags, which are copied into
  // wKeyState.
  event.wKeyState = static_cast<WORD>(wParam);
  event.dwTimestamp = ::GetTickCount();
  target->Event(event);
}

}  // namespace

/////////////////////////////////////////////////////////////////////////////
// CNotifyPump

bool CNotifyPump::AddVirtualWnd(CDuiString strName, CNotifyPump* pObject) {
  // A name that is already registered is refused, and the first object is kept.
  return m_VirtualWndMap.emplace(strName.str(), pObject).second;
}

bool CNotifyPump::RemoveVirtualWnd(CDuiString strName) { return m_VirtualWndMap.erase(strName.str()) > 0; }

// Notifications aimed at a named virtual window go to that object first. They reach this object's
// own LoopDispatch only when that object is absent or does not handle them.
void CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (!msg.sVirtualWnd.IsEmpty()) {
    auto it = m_VirtualWndMap.find(msg.sVirtualWnd.str());
    if (it != m_VirtualWndMap.end() && it->second->LoopDispatch(msg)) return;
  }
  LoopDispatch(msg);
}

// The base dispatcher handles nothing and reports false.
bool CNotifyPump::LoopDispatch(TNotifyUI& /*msg*/) { return false; }

/////////////////////////////////////////////////////////////////////////////
// CPaintManagerUI

struct CPaintManagerUI::TimerInfo {
  // Each timer records the control it belongs to, the id the control asked for, and the unique id
  // of the window timer behind it.
  CControlUI* sender;
  UINT localId;
  UINT_PTR winId;
};

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  // Timers are killed before the tree is deleted, so no timer callback can reach a dying control.
  RemoveAllTimers();
  // Deleting the tree calls ReapObjects for each control; keep the members
  // valid until then.
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
  // Controls replaced earlier are waiting for a paint that will not come, so they are deleted now.
  for (CControlUI* c : m_delayedCleanup) delete c;
  m_delayedCleanup.clear();
  m_shadow.reset();
  if (m_hwndTooltip && ::IsWindow(m_hwndTooltip)) ::DestroyWindow(m_hwndTooltip);
  if (m_hWndPaint && ::IsWindow(m_hWndPaint)) {
    // The property is removed only while it still points at this manager.
    if (::GetPropW(m_hWndPaint, kManagerProp) == this) ::RemovePropW(m_hWndPaint, kManagerProp);
    if (m_hDcPaint) ::ReleaseDC(m_hWndPaint, m_hDcPaint);
  }
  m_hDcPaint = NULL;
  // Font handles belong to the process-wide font cache.
}

// The window DC is taken here and held until the destructor releases it. The property lets
// FromWindow, the timer callback and TranslateMessage find this manager from the window.
void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  m_sName = pstrName;
  m_hWndPaint = hWnd;
  m_hDcPaint = ::GetDC(hWnd);
  ::SetPropW(hWnd, kManagerProp, this);
  AsyncNotifyMessage();
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
  return hWnd ? static_cast<CPaintManagerUI*>(::GetPropW(hWnd, kManagerProp)) : nullptr;
}

void CPaintManagerUI::NeedUpdate() { m_bUpdateNeeded = true; }

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, NULL, FALSE);
}

// Empty rectangles are ignored. FALSE requests no background erase, because painting covers the
// whole region.
void CPaintManagerUI::Invalidate(RECT& rcItem) {
  if (m_hWndPaint && !::IsRectEmpty(&rcItem)) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc = {};
  if (m_hWndPaint) ::GetClientRect(m_hWndPaint, &rc);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

SIZE CPaintManagerUI::GetInitSize() { return m_szInitWindowSize; }

// The window is resized only before a tree is attached; after that, only the stored size changes.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  if (m_pRoot == nullptr && m_hWndPaint != NULL && cx > 0 && cy > 0) {
    ::SetWindowPos(m_hWndPaint, NULL, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
  m_szRoundCorner = SIZE{cx, cy};
  UpdateRoundRegion();
}

void CPaintManagerUI::SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
void CPaintManagerUI::SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }

// Opacity is clamped to 0..255. Below 255 the window becomes layered with that alpha; 300 clamps
// to 255, which removes the layered style again.
void CPaintManagerUI::SetTransparent(int nOpacity) {
  m_nOpacity = std::clamp(nOpacity, 0, 255);
  if (!m_hWndPaint) return;
  LONG ex = ::GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
  if (m_nOpacity < 255) {
    ::SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWndPaint, 0, static_cast<BYTE>(m_nOpacity), LWA_ALPHA);
  } else if (ex & WS_EX_LAYERED) {
    ::SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
  }
}

// Nothing happens without rounded corners or while the window is minimised. A maximised window
// gets no region at all, so the whole window shows.
void CPaintManagerUI::UpdateRoundRegion() {
  if (!m_hWndPaint || (m_szRoundCorner.cx <= 0 && m_szRoundCorner.cy <= 0)) return;
  if (::IsIconic(m_hWndPaint)) return;
  if (::IsZoomed(m_hWndPaint)) {
    ::SetWindowRgn(m_hWndPaint, NULL, TRUE);
    return;
  }
  RECT rc = {};
  ::GetWindowRect(m_hWndPaint, &rc);
  // The region is one pixel larger in each direction because CreateRoundRectRgn leaves out the
  // right and bottom edges of its rectangle.
  HRGN rgn = ::CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1,
                                  m_szRoundCorner.cx, m_szRoundCorner.cy);
  ::SetWindowRgn(m_hWndPaint, rgn, TRUE);  // the window owns the region now
}

/////////////////////////////////////////////////////////////////////////////
// Fonts

HFONT CPaintManagerUI::CreateKitFont(TFontInfo& info) {
  // The whole lookup runs under the font cache lock, which also guards the face map used by
  // ResolveFace.
  FontCache& cache = Fonts();
  std::lock_guard<std::mutex> guard(cache.lock);
  HDC dc = ::GetDC(NULL);
  info.sFaceName = ResolveFace(dc, info.sFontName.str()).c_str();
  // The key joins face, size and the three flags; bold 12-pixel Tahoma gives "Tahoma|12|100".
  // Every window asking for the same font therefore shares one HFONT and one set of metrics.
  wchar_t key[LF_FACESIZE + 32];
  _snwprintf(key, _countof(key), L"%ls|%d|%d%d%d", info.sFaceName.GetData(), info.iSize, info.bBold,
             info.bUnderline, info.bItalic);
  auto it = cache.fonts.find(key);
  if (it == cache.fonts.end()) {
    LOGFONTW lf = {};
    wcsncpy(lf.lfFaceName, info.sFaceName, LF_FACESIZE - 1);
    lf.lfCharSet = DEFAULT_CHARSET;
    // A negative height asks for a character height of iSize pixels rather than a cell height.
    lf.lfHeight = -info.iSize;
    lf.lfWeight = info.bBold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = info.bUnderline;
    lf.lfItalic = info.bItalic;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    HFONT font = ::CreateFontIndirectW(&lf);
    // Metrics are measured once on the screen DC and cached with the handle, so later requests
    // skip GetTextMetrics.
    TEXTMETRICW tm = {};
    HGDIOBJ old = ::SelectObject(dc, font);
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    it = cache.fonts.emplace(key, std::make_pair(font, tm)).first;
  }
  ::ReleaseDC(NULL, dc);
  // Cached handles are never deleted, so they stay valid for the life of the process.
  info.hFont = it->second.first;
  info.tm = it->second.second;
  return info.hFont;
}

// Created on first use as a 12-pixel font. GetFontInfo falls back to it for ids and handles it
// does not know.
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() {
  if (!m_defaultFont) {
    m_defaultFont.reset(new TFontInfo());
    m_defaultFont->sFontName = L"微软雅黑";
    m_defaultFont->iSize = 12;
    CreateKitFont(*m_defaultFont);
  }
  return m_defaultFont.get();
}

// The new font is built before the old TFontInfo is dropped, and the old HFONT stays in the shared
// cache.
void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
  std::unique_ptr<TFontInfo> info(new TFontInfo());
  info->sFontName = pStrFontName;
  info->iSize = nSize;
  info->bBold = bBold;
  info->bUnderline = bUnderline;
  info->bItalic = bItalic;
  CreateKitFont(*info);
  m_defaultFont = std::move(info);
}

// Registering an id again replaces the earlier entry.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
  std::unique_ptr<TFontInfo> info(new TFontInfo());
  info->sFontName = pStrFontName;
  info->iSize = nSize;
  info->bBold = bBold;
  info->bUnderline = bUnderline;
  info->bItalic = bItalic;
  HFONT h = CreateKitFont(*info);
  m_fonts[id] = std::move(info);
  return h;
}

HFONT CPaintManagerUI::GetFont(int id) {
  TFontInfo* f = GetFontInfo(id);
  return f ? f->hFont : NULL;
}

// Matches the requested name, not the face actually used, and only among fonts added with AddFont.
// No match returns NULL rather than the default font.
HFONT CPaintManagerUI::GetFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
  for (auto& kv : m_fonts) {
    TFontInfo& f = *kv.second;
    if (f.sFontName == pStrFontName && f.iSize == nSize && f.bBold == bBold &&
        f.bUnderline == bUnderline && f.bItalic == bItalic)
      return f.hFont;
  }
  return NULL;
}

// Unknown ids such as -1 yield the default font, so callers always get font info back.
TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
  auto it = m_fonts.find(id);
  if (it != m_fonts.end()) return it->second.get();
  return GetDefaultFontInfo();
}

// Handles not added with AddFont also fall back to the default font.
TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont) {
  for (auto& kv : m_fonts) {
    if (kv.second->hFont == hFont) return kv.second.get();
  }
  return GetDefaultFontInfo();
}

/////////////////////////////////////////////////////////////////////////////
// Images and default attributes

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) { return GetImageEx(bitmap); }

// Type and mask are ignored. Every image comes from the process-wide cache, so the pointer is
// shared with other windows and stays owned by the cache.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR /*type*/, DWORD /*mask*/) {
  if (bitmap == nullptr || *bitmap == 0) return nullptr;
  return kit::ImageCacheGet(bitmap);
}

// Control names are lower-cased on store and on lookup, which makes the lookup case-insensitive. A
// second list for the same name replaces the first.
void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
  m_defaultAttrs[kit::ToLower(pStrControlName)] = pStrControlAttrList;
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
  auto it = m_defaultAttrs.find(kit::ToLower(pStrControlName));
  return it == m_defaultAttrs.end() ? nullptr : it->second.c_str();
}

/////////////////////////////////////////////////////////////////////////////
// The control tree

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  // Focus and the key, hover and press pointers are dropped first, so none of them points into the
  // old tree. The old root is not deleted here but queued for deletion at the next paint.
  if (pControl == nullptr) return false;
  SetFocus(nullptr);
  m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
  if (m_pRoot != nullptr) AddDelayedCleanup(m_pRoot);
  m_pRoot = pControl;
  // These flags make the next paint lay out the tree and send the window-init notification.
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  m_bFocusNeeded = true;
  InitControls(pControl);
  if (m_shadow && m_shadow->IsShowShadow()) m_shadow->Create(this);
  // Lay out at once, so that positions are known before the first paint
  // (and in windows that stay hidden).
  RECT rc = {};
  if (m_hWndPaint && ::GetClientRect(m_hWndPaint, &rc) && !::IsRectEmpty(&rc)) {
    m_pRoot->SetPos(rc, false);
    m_bUpdateNeeded = false;
  }
  Invalidate();
  return true;
}

// The control gets this manager and its parent. Init is called here only when no parent was passed
// and the control has none.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (pControl == nullptr) return false;
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  if (pParent == nullptr && pControl->GetParent() == nullptr) pControl->Init();
  return true;
}

// Runs as a control is destroyed. It clears every manager pointer to the control, hides the
// tooltip if the control was hovered, kills its timers and drops its queued async notifications,
// so nothing dereferences it later.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
  if (pControl == m_pEventKey) m_pEventKey = nullptr;
  if (pControl == m_pEventHover) {
    m_pEventHover = nullptr;
    HideToolTip();
  }
  if (pControl == m_pEventClick) m_pEventClick = nullptr;
  if (pControl == m_pFocus) m_pFocus = nullptr;
  KillTimer(pControl);
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [&](const TNotifyUI& n) { return n.pSender == pControl; }),
                      m_asyncNotify.end());
}

// The control is detached from this manager and deleted at the start of the next paint, which the
// invalidate requests.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
  if (pControl == nullptr) return;
  pControl->SetManager(this, nullptr, false);
  m_delayedCleanup.push_back(pControl);
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, NULL, FALSE);
}

// This callback accepts every candidate, so the control found depends on the flags passed to
// FindControl.
static CControlUI* CALLBACK FindByPoint(CControlUI* pThis, LPVOID /*pData*/) { return pThis; }

static CControlUI* CALLBACK FindByName(CControlUI* pThis, LPVOID pData) {
  return pThis->GetName() == static_cast<LPCTSTR>(pData) ? pThis : nullptr;
}

struct ClassSearch {
  LPCTSTR cls;
  int index;
};

// index counts down over controls of the class in search order: 0 returns the first match, 2 the
// third.
static CControlUI* CALLBACK FindByClass(CControlUI* pThis, LPVOID pData) {
  auto* s = static_cast<ClassSearch*>(pData);
  if (_wcsicmp(pThis->GetClass(), s->cls) != 0) return nullptr;
  return s->index-- == 0 ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (m_pRoot == nullptr) return nullptr;
  return m_pRoot->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Empty or null names find nothing.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  if (m_pRoot == nullptr || pstrName == nullptr || *pstrName == 0) return nullptr;
  return m_pRoot->FindControl(FindByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
  if (pParent == nullptr) pParent = m_pRoot;
  if (pParent == nullptr) return nullptr;
  return pParent->FindControl(FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (pParent == nullptr) pParent = m_pRoot;
  if (pParent == nullptr || pstrName == nullptr) return nullptr;
  return pParent->FindControl(FindByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
  if (pParent == nullptr) pParent = m_pRoot;
  if (pParent == nullptr) return nullptr;
  ClassSearch s{pstrClass, iIndex};
  return pParent->FindControl(FindByClass, &s, UIFIND_ALL);
}

/////////////////////////////////////////////////////////////////////////////
// Focus, capture, timers

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  // When a new control takes focus, the window also takes keyboard focus, so key messages arrive
  // here.
  HWND hFocusWnd = ::GetFocus();
  if (pControl != nullptr && hFocusWnd != m_hWndPaint && pControl != m_pFocus && m_hWndPaint)
    ::SetFocus(m_hWndPaint);
  if (pControl == m_pFocus) return;
  // The old control stops being the focus before its kill-focus event, so its handler sees no
  // focused control. The event's sender is the control gaining focus, or null.
  if (m_pFocus != nullptr) {
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = ::GetTickCount();
    CControlUI* old = m_pFocus;
    m_pFocus = nullptr;
    old->Event(event);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  // Only a visible, enabled control of this manager can take focus; any other request leaves focus
  // on nothing.
  if (pControl != nullptr && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_pFocus = pControl;
    TEventUI event;
    event.Type = UIEVENT_SETFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = ::GetTickCount();
    m_pFocus->Event(event);
    SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
  }
}

// Clears the pending-focus flag before focusing.
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
  m_bFocusNeeded = false;
  SetFocus(pControl);
}

// Setting a (control, id) pair that is already running only restarts its window timer with the new
// interval. A new pair gets a window id of kTimerIdBase plus an incremented counter, and is
// recorded only when Windows accepts the timer.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
  if (pControl == nullptr || m_hWndPaint == NULL || !::IsWindow(m_hWndPaint)) return false;
  for (auto& t : m_timers) {
    if (t->sender == pControl && t->localId == nTimerID) {
      return ::SetTimer(m_hWndPaint, t->winId, uElapse, OnKitTimer) != 0;
    }
  }
  std::unique_ptr<TimerInfo> info(new TimerInfo{pControl, nTimerID, kTimerIdBase + (++m_nextTimerId)});
  if (::SetTimer(m_hWndPaint, info->winId, uElapse, OnKitTimer) == 0) return false;
  m_timers.push_back(std::move(info));
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (size_t i = 0; i < m_timers.size(); ++i) {
    if (m_timers[i]->sender == pControl && m_timers[i]->localId == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, m_timers[i]->winId);
      m_timers.erase(m_timers.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// The index advances only when nothing was erased, so adjacent timers of the same control are all
// removed.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (size_t i = 0; i < m_timers.size();) {
    if (m_timers[i]->sender == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, m_timers[i]->winId);
      m_timers.erase(m_timers.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  if (m_hWndPaint) {
    for (auto& t : m_timers) ::KillTimer(m_hWndPaint, t->winId);
  }
  m_timers.clear();
}

// Kit timers run through this callback rather than through WM_TIMER. A timer on a window without a
// manager, or with an id no longer registered, is killed so it stops firing.
void CALLBACK CPaintManagerUI::OnKitTimer(HWND hWnd, UINT, UINT_PTR idEvent, DWORD dwTime) {
  CPaintManagerUI* m = FromWindow(hWnd);
  if (m == nullptr) {
    ::KillTimer(hWnd, idEvent);
    return;
  }
  for (auto& t : m->m_timers) {
    if (t->winId != idEvent) continue;
    TEventUI event;
    event.Type = UIEVENT_TIMER;
    event.pSender = t->sender;
    event.dwTimestamp = dwTime;
    event.wParam = t->localId;
    event.lParam = static_cast<LPARAM>(dwTime);
    t->sender->Event(event);  // may kill or add timers: stop iterating
    return;
  }
  ::KillTimer(hWnd, idEvent);
}

void CPaintManagerUI::SetCapture() {
  ::SetCapture(m_hWndPaint);
  m_bMouseCapture = true;
}

// The flag is cleared before ::ReleaseCapture, so the WM_CAPTURECHANGED that follows is not taken
// as a lost press.
void CPaintManagerUI::ReleaseCapture() {
  m_bMouseCapture = false;
  if (::GetCapture() == m_hWndPaint) ::ReleaseCapture();
}

/////////////////////////////////////////////////////////////////////////////
// Notifications and filters

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
  // Duplicates are refused, so a notifier is never called twice for one message.
  if (std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier) != m_notifiers.end()) return false;
  m_notifiers.push_back(pNotifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
  auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier);
  if (it == m_notifiers.end()) return false;
  m_notifiers.erase(it);
  return true;
}

// Every notification is stamped with the last mouse position and the current tick count. An async
// one is copied into a queue and a registered message is posted; MessageHandler flushes the queue
// when that message arrives.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  Msg.ptMouse = m_ptLastMousePos;
  Msg.dwTimestamp = ::GetTickCount();
  if (bAsync) {
    m_asyncNotify.push_back(Msg);
    if (m_hWndPaint) ::PostMessageW(m_hWndPaint, AsyncNotifyMessage(), 0, 0);
    return;
  }
  // A handler may add or remove notifiers: walk a copy.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* n : notifiers) {
    // A notifier removed by an earlier handler during this dispatch is skipped. One added during
    // it waits for the next notification.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(Msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam,
                                 LPARAM lParam, bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

// The queue is swapped out first. Notifications queued by handlers during the flush then wait for
// their own posted message instead of extending this loop.
void CPaintManagerUI::FlushAsyncNotify() {
  std::vector<TNotifyUI> pending;
  pending.swap(m_asyncNotify);
  for (TNotifyUI& msg : pending) SendNotify(msg, false);
}

template <typename T>
static bool AddUnique(std::vector<T*>& v, T* p) {
  // Null pointers and pointers already registered are refused.
  if (p == nullptr || std::find(v.begin(), v.end(), p) != v.end()) return false;
  v.push_back(p);
  return true;
}

template <typename T>
static bool RemoveOne(std::vector<T*>& v, T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) { return AddUnique(m_preFilters, pFilter); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) { return RemoveOne(m_preFilters, pFilter); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) { return AddUnique(m_filters, pFilter); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) { return RemoveOne(m_filters, pFilter); }
bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* p) { return AddUnique(m_accelerators, p); }
bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* p) { return RemoveOne(m_accelerators, p); }

// The first accelerator that returns S_OK consumes the message.
bool CPaintManagerUI::TranslateAccelerator(LPMSG pMsg) {
  for (ITranslateAccelerator* a : m_accelerators) {
    if (a->TranslateAccelerator(pMsg) == S_OK) return true;
  }
  return false;
}

// Created on first request. The destructor, AttachDialog and MessageHandler use it only once it
// exists.
CShadowUI* CPaintManagerUI::GetShadow() {
  if (!m_shadow) m_shadow.reset(new CShadowUI());
  return m_shadow.get();
}

/////////////////////////////////////////////////////////////////////////////
// Painting

namespace {

// One off-screen bitmap per thread serves every window of the thread: a
// window paints into it and copies the result out before the next one
// paints. New windows thus cost no fresh multi-megabyte allocation.
// It lives as long as its thread's windows can paint: to the end of the
// thread (no thread-exit destructor, which a DLL could run after unloading).
struct BackBuffer {
  HDC dc = NULL;
  HBITMAP bitmap = NULL;
  HGDIOBJ old = NULL;
  SIZE size = {0, 0};
  // Returns the current DC while the bitmap is large enough. Otherwise the bitmap grows to at
  // least its old size in each direction, rounded up to a multiple of 256. A first 1000x700
  // request gives 1024x768, and a later 800x900 request gives 1024x1024; the buffer never shrinks.
  HDC Get(int cx, int cy) {
    if (dc && cx <= size.cx && cy <= size.cy) return dc;
    int w = (std::max<int>(cx, size.cx) + 255) & ~255;
    int h = (std::max<int>(cy, size.cy) + 255) & ~255;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    // A negative height makes the DIB top-down, matching window coordinates.
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bmp) return dc;  // keep painting with the smaller one
    // The first bitmap displaces the DC's stock bitmap, which is saved in old. Later bitmaps are
    // swapped in, and the previous one is deleted once it is deselected.
    if (!dc) {
      dc = ::CreateCompatibleDC(NULL);
      old = ::SelectObject(dc, bmp);
    } else {
      ::SelectObject(dc, bmp);
      ::DeleteObject(bitmap);
    }
    bitmap = bmp;
    size = SIZE{w, h};
    return dc;
  }
};

thread_local BackBuffer* t_backBuffer = nullptr;

HDC ThreadBackBuffer(int cx, int cy) {
  if (t_backBuffer == nullptr) t_backBuffer = new BackBuffer();
  return t_backBuffer->Get(cx, cy);
}

}  // namespace

// Controls replaced since the last paint are deleted first, before layout touches the tree.
void CPaintManagerUI::PaintWindow() {
  for (CControlUI* c : m_delayedCleanup) delete c;
  m_delayedCleanup.clear();

  RECT rcClient = {};
  ::GetClientRect(m_hWndPaint, &rcClient);
  // A pending layout uses the full client area. An empty client area skips the layout but still
  // clears the flag.
  if (m_bUpdateNeeded) {
    m_bUpdateNeeded = false;
    if (!::IsRectEmpty(&rcClient)) {
      m_pRoot->SetPos(rcClient, false);
      ::InvalidateRect(m_hWndPaint, NULL, FALSE);
    }
  }
  // The first paint after AttachDialog sends window-init synchronously. If the handler asked for
  // an update, the tree is laid out again.
  if (m_bFirstLayout) {
    m_bFirstLayout = false;
    m_bWindowInitSent = true;
    SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    // The handler may have changed the layout or even closed the window.
    if (!::IsWindow(m_hWndPaint) || m_pRoot == nullptr) return;
    if (m_bUpdateNeeded) {
      m_bUpdateNeeded = false;
      ::GetClientRect(m_hWndPaint, &rcClient);
      if (!::IsRectEmpty(&rcClient)) m_pRoot->SetPos(rcClient, false);
      ::InvalidateRect(m_hWndPaint, NULL, FALSE);
    }
  }

  PAINTSTRUCT ps = {};
  HDC hdc = ::BeginPaint(m_hWndPaint, &ps);
  if (hdc == NULL) return;
  RECT rcPaint = ps.rcPaint;
  // The whole tree is drawn into the thread's back buffer, clipped to the invalid rectangle, and
  // only that rectangle is copied to the window. The clip is then reset, so the next window using
  // the shared buffer starts unclipped.
  if (!::IsRectEmpty(&rcPaint) && rcClient.right > 0 && rcClient.bottom > 0) {
    HDC offscreen = ThreadBackBuffer(rcClient.right, rcClient.bottom);
    if (offscreen) {
      ::IntersectClipRect(offscreen, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
      m_bInPaint = true;
      m_pRoot->DoPaint(offscreen, rcPaint);
      m_bInPaint = false;
      ::SelectClipRgn(offscreen, NULL);
      ::BitBlt(hdc, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top, offscreen,
               rcPaint.left, rcPaint.top, SRCCOPY);
    }
  }
  ::EndPaint(m_hWndPaint, &ps);
}

/////////////////////////////////////////////////////////////////////////////
// Tooltips

void CPaintManagerUI::ShowToolTip(CControlUI* pHover, POINT pt) {
  // Nothing shows for a null control or one without tooltip text.
  if (pHover == nullptr) return;
  CDuiString tip = pHover->GetToolTip();
  if (tip.IsEmpty()) return;
  if (m_hwndTooltip == NULL) {
    // The common controls are loaded with the first tooltip, not with the
    // program: their start-up (every class, the theme) would delay each
    // program's first window, and most windows never show a tooltip.
    static const bool commonControls = [] {
      using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
      HMODULE module = ::LoadLibraryW(L"comctl32.dll");
      auto init = module ? reinterpret_cast<InitFunction>(
                               reinterpret_cast<void*>(::GetProcAddress(module, "InitCommonControlsEx")))
                         : nullptr;
      INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
      return init != nullptr && init(&icc) != FALSE;
    }();
    (void)commonControls;
    // Each manager creates one tracking tooltip, owned by the paint window, and registers a single
    // tool with empty text. Later calls only update text, rectangle and position.
    m_hwndTooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWndPaint,
                                      NULL, GetInstance(), NULL);
    if (m_hwndTooltip == NULL) return;
    m_ToolTip = {};
    m_ToolTip.cbSize = sizeof(TOOLINFOW);
    m_ToolTip.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    m_ToolTip.hwnd = m_hWndPaint;
    m_ToolTip.uId = reinterpret_cast<UINT_PTR>(m_hWndPaint);
    m_ToolTip.hinst = GetInstance();
    m_ToolTip.lpszText = const_cast<LPWSTR>(L"");
    ::SendMessageW(m_hwndTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&m_ToolTip));
  }
  // m_ToolTip points at this member copy, which outlives both this call and the control's own
  // string.
  m_sToolTipText = tip;
  m_ToolTip.lpszText = const_cast<LPWSTR>(m_sToolTipText.GetData());
  m_ToolTip.rect = pHover->GetPos();
  ::SendMessageW(m_hwndTooltip, TTM_SETMAXTIPWIDTH, 0, pHover->GetToolTipWidth());
  ::SendMessageW(m_hwndTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&m_ToolTip));
  // The tip goes 12 pixels right of and 20 pixels below the cursor, in screen coordinates as
  // tracking positions use.
  POINT screen = pt;
  ::ClientToScreen(m_hWndPaint, &screen);
  ::SendMessageW(m_hwndTooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 20));
  ::SendMessageW(m_hwndTooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&m_ToolTip));
}

// Deactivates tracking but keeps the tooltip window for reuse.
void CPaintManagerUI::HideToolTip() {
  if (m_hwndTooltip != NULL)
    ::SendMessageW(m_hwndTooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&m_ToolTip));
}

/////////////////////////////////////////////////////////////////////////////
// Messages

void CPaintManagerUI::SetHover(CControlUI* pNew, POINT pt, DWORD stamp) {
  // The old hover control gets mouse-leave, and the tooltip hides, before the new one gets
  // mouse-enter. m_pEventHover is cleared before the leave event, so that handler sees no hover
  // control.
  if (pNew == m_pEventHover) return;
  TEventUI event;
  event.ptMouse = pt;
  event.dwTimestamp = stamp;
  if (m_pEventHover != nullptr) {
    event.Type = UIEVENT_MOUSELEAVE;
    event.pSender = m_pEventHover;
    CControlUI* old = m_pEventHover;
    m_pEventHover = nullptr;
    old->Event(event);
    HideToolTip();
  }
  if (pNew != nullptr) {
    event.Type = UIEVENT_MOUSEENTER;
    event.pSender = pNew;
    m_pEventHover = pNew;
    pNew->Event(event);
  }
}

// Runs before translation and dispatch. Filters are walked over a copy so they may unregister
// themselves, and the first one that sets bHandled decides the result.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  std::vector<IMessageFilterUI*> filters = m_preFilters;
  for (IMessageFilterUI* f : filters) {
    bool bHandled = false;
    LRESULT r = f->MessageHandler(uMsg, wParam, lParam, bHandled);
    if (bHandled) {
      lRes = r;
      return true;
    }
  }
  return false;
}

// The shadow sees every message first, then the message filters (walked over a copy) may consume
// it, and the kit's own handling comes last. False means not handled, even in cases where events
// were already sent to controls.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (m_hWndPaint == NULL) return false;
  if (m_shadow) m_shadow->OnParentMessage(uMsg, wParam, lParam);
  {
    std::vector<IMessageFilterUI*> filters = m_filters;
    for (IMessageFilterUI* f : filters) {
      bool bHandled = false;
      LRESULT r = f->MessageHandler(uMsg, wParam, lParam, bHandled);
      if (bHandled) {
        lRes = r;
        return true;
      }
    }
  }
  // The posted async-notify message flushes the queue.
  if (uMsg == AsyncNotifyMessage()) {
    FlushAsyncNotify();
    lRes = 0;
    return true;
  }
  switch (uMsg) {
    // The background erase is reported as done, because painting covers the whole invalid area
    // from the back buffer; this avoids flicker.
    case WM_ERASEBKGND:
      lRes = 1;
      return true;
    case WM_PAINT:
      if (m_pRoot == nullptr) return false;
      PaintWindow();
      lRes = 0;
      return true;
    // Printing draws the tree straight into the supplied DC over the whole client area, bypassing
    // the back buffer.
    case WM_PRINTCLIENT: {
      if (m_pRoot == nullptr) return false;
      RECT rc = {};
      ::GetClientRect(m_hWndPaint, &rc);
      m_pRoot->DoPaint(reinterpret_cast<HDC>(wParam), rc);
      lRes = 0;
      return true;
    }
    // Only positive limits override the track sizes Windows proposed.
    case WM_GETMINMAXINFO: {
      LPMINMAXINFO mmi = reinterpret_cast<LPMINMAXINFO>(lParam);
      if (m_szMinWindow.cx > 0) mmi->ptMinTrackSize.x = m_szMinWindow.cx;
      if (m_szMinWindow.cy > 0) mmi->ptMinTrackSize.y = m_szMinWindow.cy;
      if (m_szMaxWindow.cx > 0) mmi->ptMaxTrackSize.x = m_szMaxWindow.cx;
      if (m_szMaxWindow.cy > 0) mmi->ptMaxTrackSize.y = m_szMaxWindow.cy;
      return false;
    }
    // The focused control hears of the resize first. The rounded region is then rebuilt and,
    // unless the window was minimised, the tree is laid out.
    case WM_SIZE: {
      if (m_pFocus != nullptr) {
        TEventUI event;
        event.Type = UIEVENT_WINDOWSIZE;
        event.pSender = m_pFocus;
        event.dwTimestamp = ::GetTickCount();
        m_pFocus->Event(event);
      }
      UpdateRoundRegion();
      if (m_pRoot != nullptr && wParam != SIZE_MINIMIZED) {
        // Lay out now, so that positions are right even before the next
        // paint (and for hidden windows, which get no paint).
        RECT rc = {};
        ::GetClientRect(m_hWndPaint, &rc);
        if (!::IsRectEmpty(&rc)) {
          m_pRoot->SetPos(rc, false);
          m_bUpdateNeeded = false;
        }
        ::InvalidateRect(m_hWndPaint, NULL, FALSE);
      }
      lRes = 0;
      return true;
    }
    case WM_MOUSEHOVER: {
      // TME_HOVER fires once per TrackMouseEvent call, so tracking is marked off and the next
      // mouse move re-arms it.
      m_bMouseTracking = false;
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* pHover = FindControl(pt);
      if (pHover == nullptr) return false;
      if (m_pEventHover != nullptr) {
        TEventUI event;
        event.Type = UIEVENT_MOUSEHOVER;
        event.pSender = m_pEventHover;
        event.ptMouse = pt;
        event.dwTimestamp = ::GetTickCount();
        m_pEventHover->Event(event);
      }
      // No tooltip appears while a left button is held.
      if (m_pEventClick == nullptr) ShowToolTip(pHover, pt);
      return true;
    }
    case WM_MOUSELEAVE: {
      HideToolTip();
      // Hover is cleared only when the kit armed the tracking and no press is in progress, so a
      // pressed control keeps its hover state.
      if (m_bMouseTracking && m_pEventClick == nullptr) {
        POINT pt = {-1, -1};
        SetHover(nullptr, pt, ::GetTickCount());
      }
      m_bMouseTracking = false;
      return false;
    }
    case WM_MOUSEMOVE: {
      // Tracking asks for a hover notice after 500 ms plus a leave notice. It is re-armed after
      // each hover or leave.
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWndPaint;
        tme.dwHoverTime = 500;
        ::TrackMouseEvent(&tme);
        m_bMouseTracking = true;
      }
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Repeated moves to the same point are ignored.
      if (pt.x == m_ptLastMousePos.x && pt.y == m_ptLastMousePos.y) return false;
      m_ptLastMousePos = pt;
      CControlUI* pNewHover = FindControl(pt);
      // A hit control that belongs to another manager gets nothing.
      if (pNewHover != nullptr && pNewHover->GetManager() != this) return false;
      DWORD stamp = ::GetTickCount();
      // While a button is held, hover does not change, and moves go to the pressed control even
      // outside it.
      if (m_pEventClick == nullptr) SetHover(pNewHover, pt, stamp);
      TEventUI event;
      event.Type = UIEVENT_MOUSEMOVE;
      event.ptMouse = pt;
      event.dwTimestamp = stamp;
      event.wParam = wParam;
      event.lParam = lParam;
      event.wKeyState = static_cast<WORD>(wParam);
      if (m_pEventClick != nullptr) {
        event.pSender = m_pEventClick;
        m_pEventClick->Event(event);
      } else if (pNewHover != nullptr) {
        event.pSender = pNewHover;
        pNewHover->Event(event);
      }
      return false;
    }
    // A left press focuses the window and hides the tooltip. The control is then remembered as
    // pressed, given focus, and the mouse captured so that the release comes back here.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ::SetFocus(m_hWndPaint);
      HideToolTip();
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (pControl == nullptr || pControl->GetManager() != this) return false;
      m_pEventClick = pControl;
      pControl->SetFocus();
      SetCapture();
      SendButtonEvent(pControl, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, wParam, lParam, pt);
      return false;
    }
    case WM_LBUTTONUP: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      // Take the pressed control before releasing the capture: the release
      // sends WM_CAPTURECHANGED, which would cancel the click.
      CControlUI* pClick = m_pEventClick;
      m_pEventClick = nullptr;
      ReleaseCapture();
      if (pClick == nullptr) return false;
      SendButtonEvent(pClick, UIEVENT_BUTTONUP, wParam, lParam, pt);
      return false;
    }
    // Right-button messages take no capture: both press and release go to the control under the
    // pointer, and only the press moves focus.
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      if (uMsg == WM_RBUTTONDOWN) ::SetFocus(m_hWndPaint);
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (pControl == nullptr || pControl->GetManager() != this) return false;
      if (uMsg == WM_RBUTTONDOWN) pControl->SetFocus();
      SendButtonEvent(pControl, uMsg == WM_RBUTTONDOWN ? UIEVENT_RBUTTONDOWN : UIEVENT_RBUTTONUP, wParam, lParam, pt);
      return false;
    }
    case WM_CONTEXTMENU: {
      // Context-menu coordinates arrive in screen space. Nothing is sent while a left press is in
      // progress; the event carries the client point packed in wParam and the control in lParam.
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ::ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      if (m_pEventClick != nullptr) return false;
      CControlUI* pControl = FindControl(pt);
      if (pControl == nullptr) return false;
      TEventUI event;
      event.Type = UIEVENT_CONTEXTMENU;
      event.pSender = pControl;
      event.wParam = static_cast<WPARAM>(MAKELONG(pt.x, pt.y));
      event.lParam = reinterpret_cast<LPARAM>(pControl);
      event.ptMouse = pt;
      event.dwTimestamp = ::GetTickCount();
      pControl->Event(event);
      return false;
    }
    case WM_MOUSEWHEEL: {
      // Wheel coordinates arrive in screen space.
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ::ScreenToClient(m_hWndPaint, &pt);
      m_ptLastMousePos = pt;
      CControlUI* pControl = FindControl(pt);
      if (pControl == nullptr || pControl->GetManager() != this) return false;
      // Only the direction is passed on, whatever the size: a delta of -120 becomes SB_LINEDOWN
      // and +120 becomes SB_LINEUP.
      int zDelta = static_cast<short>(HIWORD(wParam));
      TEventUI event;
      event.Type = UIEVENT_SCROLLWHEEL;
      event.pSender = pControl;
      event.wParam = MAKELPARAM(zDelta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      event.lParam = lParam;
      event.ptMouse = pt;
      event.wKeyState = static_cast<WORD>(LOWORD(wParam));
      event.dwTimestamp = ::GetTickCount();
      pControl->Event(event);
      return false;
    }
    case WM_SETCURSOR: {
      // Only the client area is handled. During a capture the cursor is left as it is; otherwise
      // only controls flagged UIFLAG_SETCURSOR set it.
      if (LOWORD(lParam) != HTCLIENT) return false;
      if (m_bMouseCapture) {
        lRes = TRUE;
        return true;
      }
      POINT pt = {};
      ::GetCursorPos(&pt);
      ::ScreenToClient(m_hWndPaint, &pt);
      CControlUI* pControl = FindControl(pt);
      if (pControl == nullptr || (pControl->GetControlFlags() & UIFLAG_SETCURSOR) == 0) return false;
      TEventUI event;
      event.Type = UIEVENT_SETCURSOR;
      event.pSender = pControl;
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = pt;
      event.dwTimestamp = ::GetTickCount();
      pControl->Event(event);
      lRes = TRUE;
      return true;
    }
    // lParam names the window taking the capture. The flag set by SetCapture tells whether the kit
    // held the capture at all.
    case WM_CAPTURECHANGED: {
      // Only a capture taken away by someone else cancels the press.
      if (!m_bMouseCapture || reinterpret_cast<HWND>(lParam) == m_hWndPaint) return false;
      m_bMouseCapture = false;
      if (m_pEventClick != nullptr) {
        // The press ended elsewhere: a button up far away, so nothing clicks.
        CControlUI* pClick = m_pEventClick;
        m_pEventClick = nullptr;
        TEventUI event;
        event.Type = UIEVENT_BUTTONUP;
        event.pSender = pClick;
        event.ptMouse = POINT{-32000, -32000};
        event.dwTimestamp = ::GetTickCount();
        pClick->Event(event);
      }
      return false;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN: {
      // Key messages go only to the focused control and are left alone when nothing has focus.
      // chKey takes the low 16 bits of wParam, which is the character for WM_CHAR.
      if (m_pFocus == nullptr) return false;
      TEventUI event;
      event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN
                   : uMsg == WM_KEYUP ? UIEVENT_KEYUP
                   : uMsg == WM_CHAR  ? UIEVENT_CHAR
                                      : UIEVENT_SYSKEY;
      event.pSender = m_pFocus;
      event.chKey = static_cast<TCHAR>(wParam);
      event.wParam = wParam;
      event.lParam = lParam;
      event.ptMouse = m_ptLastMousePos;
      event.dwTimestamp = ::GetTickCount();
      m_pEventKey = m_pFocus;
      m_pFocus->Event(event);
      return false;
    }
    case WM_DESTROY: {
      // Timers, tooltip and shadow go with the window. The property is removed so that FromWindow
      // and the timer callback no longer find this manager.
      RemoveAllTimers();
      HideToolTip();
      if (m_hwndTooltip && ::IsWindow(m_hwndTooltip)) ::DestroyWindow(m_hwndTooltip);
      m_hwndTooltip = NULL;
      if (m_shadow) m_shadow.reset();
      if (::GetPropW(m_hWndPaint, kManagerProp) == this) ::RemovePropW(m_hWndPaint, kManagerProp);
      return false;
    }
    default:
      break;
  }
  return false;
}

/////////////////////////////////////////////////////////////////////////////
// Process-wide resources

HINSTANCE CPaintManagerUI::GetInstance() {
  // Falls back to the executable's module when no instance was set.
  std::lock_guard<std::mutex> guard(G().lock);
  return G().instance ? G().instance : ::GetModuleHandleW(NULL);
}

// Returns the module's directory with its trailing backslash, for example "C:\App\" for
// "C:\App\x.exe".
CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(GetInstance(), path, MAX_PATH);
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash) slash[1] = 0;
  return CDuiString(path);
}

CDuiString CPaintManagerUI::GetCurrentPath() {
  wchar_t path[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryW(MAX_PATH, path);
  return CDuiString(path);
}

// Precedence is the resource DLL, then the instance, then the executable.
HINSTANCE CPaintManagerUI::GetResourceDll() {
  std::lock_guard<std::mutex> guard(G().lock);
  if (G().resourceDll) return G().resourceDll;
  return G().instance ? G().instance : ::GetModuleHandleW(NULL);
}

const CDuiString& CPaintManagerUI::GetResourcePath() { return G().resourcePath; }
const CDuiString& CPaintManagerUI::GetResourceZip() { return G().resourceZip; }
bool CPaintManagerUI::IsCachedResourceZip() { return G().cachedZip; }

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().instance = hInst;
}

void CPaintManagerUI::SetCurrentPath(LPCTSTR pStrPath) { ::SetCurrentDirectoryW(pStrPath); }

void CPaintManagerUI::SetResourceDll(HINSTANCE hInst) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourceDll = hInst;
}

// A backslash is appended unless the path already ends in one or in '/', so "skin" becomes "skin\"
// and names can be appended directly. An empty path stays empty.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourcePath = pStrPath;
  if (G().resourcePath.IsEmpty()) return;
  wchar_t last = G().resourcePath.GetAt(G().resourcePath.GetLength() - 1);
  if (last != L'\\' && last != L'/') G().resourcePath += L"\\";
}

// The password reaches minizip as UTF-8. The image cache is cleared before loading, and the
// archive keeps its own copy of the bytes.
void CPaintManagerUI::SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password) {
  std::string pw = password ? kit::WideToUtf8(password) : std::string();
  // Images of an earlier skin must not stand in for this one's.
  kit::ImageCacheClear();
  kit::ZipLoad(pVoid, len, pw);
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourceZip = L"membuffer";
  G().cachedZip = true;
}

bool CPaintManagerUI::SetResourceZip(HINSTANCE module, LPCTSTR id) {
  if (id == nullptr) return false;
  // Decimal strings name integer resource ids, so "101" becomes MAKEINTRESOURCE(101).
  if (!IS_INTRESOURCE(id) && *id >= L'0' && *id <= L'9') id = MAKEINTRESOURCEW(_wtoi(id));
  HRSRC res = ::FindResourceW(module, id, L"ZIPRES");
  HGLOBAL data = res ? ::LoadResource(module, res) : NULL;
  DWORD size = res ? ::SizeofResource(module, res) : 0;
  // The module owns resource memory, so it needs no freeing; ZipLoad copies it.
  void* bytes = data ? ::LockResource(data) : nullptr;
  if (bytes == nullptr || size == 0) return false;
  SetResourceZip(bytes, size);
  return true;
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip) {
  CDuiString path = pstrZip;
  // Relative archive names are taken from the resource path.
  if (!IsAbsolutePath(pstrZip)) path = GetResourcePath() + pstrZip;
  kit::ImageCacheClear();
  kit::ZipLoadFile(path.str());
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourceZip = pstrZip;
  G().cachedZip = bCachedResourceZip;
}

void CPaintManagerUI::SetResourceType(int nType) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourceType = nType;
}

int CPaintManagerUI::GetResourceType() {
  std::lock_guard<std::mutex> guard(G().lock);
  return G().resourceType;
}

bool CPaintManagerUI::HasResourceZip() { return kit::ZipIsLoaded(); }

// The archive is tried first, then relative names fall back to the resource folder; an absolute
// name not found in the archive fails. Files of 256 MiB or more are refused, and an empty file
// succeeds with empty data.
bool CPaintManagerUI::ReadResourceFile(LPCTSTR pstrName, std::string& data) {
  if (pstrName == nullptr || *pstrName == 0) return false;
  if (kit::ZipIsLoaded() && kit::ZipRead(pstrName, data)) return true;
  if (IsAbsolutePath(pstrName)) return false;
  CDuiString path = GetResourcePath() + pstrName;
  HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = ::GetFileSizeEx(h, &size) && size.QuadPart >= 0 && size.QuadPart < (256LL << 20);
  if (ok) {
    data.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = data.empty() || (::ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &read, NULL) &&
                          read == data.size());
  }
  ::CloseHandle(h);
  return ok;
}

// Checks the archive first, then the disk, taking absolute names as they are and relative names
// under the resource path. Directories do not count.
bool CPaintManagerUI::ResourceFileExists(LPCTSTR pstrName) {
  if (pstrName == nullptr || *pstrName == 0) return false;
  if (kit::ZipIsLoaded() && kit::ZipExists(pstrName)) return true;
  CDuiString path = IsAbsolutePath(pstrName) ? CDuiString(pstrName) : GetResourcePath() + pstrName;
  DWORD attr = ::GetFileAttributesW(path);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An override from SetScreenDpi wins. Otherwise the screen DPI is read once and cached, with 96
// used when the device reports nothing positive; setting the override to 0 returns to the system
// value.
int CPaintManagerUI::GetScreenDpi() {
  std::lock_guard<std::mutex> guard(G().lock);
  if (G().dpiOverride > 0) return G().dpiOverride;
  if (G().dpiSystem == 0) {
    HDC dc = ::GetDC(NULL);
    G().dpiSystem = ::GetDeviceCaps(dc, LOGPIXELSX);
    ::ReleaseDC(NULL, dc);
    if (G().dpiSystem <= 0) G().dpiSystem = 96;
  }
  return G().dpiSystem;
}

void CPaintManagerUI::SetScreenDpi(int dpi) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().dpiOverride = dpi;
}

// GetMessage returns 0 on WM_QUIT and -1 on error, and both end the loop. Messages the kit
// consumes are neither translated nor dispatched.
void CPaintManagerUI::MessageLoop() {
  MSG msg = {};
  while (::GetMessageW(&msg, NULL, 0, 0) > 0) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

// Finds the kit window for the message: the message's own window, or for keyboard messages the
// nearest ancestor with a manager. Accelerators get the first chance and pre-message filters the
// second; true means the message was consumed.
bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
  if (pMsg == nullptr || pMsg->hwnd == NULL) return false;
  CPaintManagerUI* m = FromWindow(pMsg->hwnd);
  if (m == nullptr && pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) {
    // Keys typed into a child window (the browser) reach the kit window
    // that holds it.
    for (HWND p = ::GetParent(pMsg->hwnd); p != NULL && m == nullptr; p = ::GetParent(p)) m = FromWindow(p);
  }
  if (m == nullptr) return false;
  if (m->TranslateAccelerator(pMsg)) return true;
  LRESULT lRes = 0;
  return m->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes);
}

// Releases the process-wide caches, clearing the images before the archive they may have come
// from.
void CPaintManagerUI::Term() {
  kit::ImageCacheClear();
  kit::ZipClear();
}

}  // namespace DuiLib
