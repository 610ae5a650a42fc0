// CPaintManagerUI: the heart of a kit window. It owns the control tree of one
// window, lays it out, paints it double-buffered, turns window messages into
// control events and control events into notifications. Its static side
// holds the process-wide resources: the module instance, the skin archive
// and the cache of decoded images.
// UI thread: a manager lives on the thread of its window. The static
// resources are shared by every thread of the process and guarded.
// Ownership: embedded in its window object; it deletes the attached control
// tree when it is destroyed.
#pragma once

#include "UIBase.h"

#include <commctrl.h>

#include <memory>

namespace DuiLib {

class CControlUI;
class CShadowUI;

/////////////////////////////////////////////////////////////////////////////
// Notification types.
#define DUI_MSGTYPE_MENU            (_T("menu"))
#define DUI_MSGTYPE_LINK            (_T("link"))
#define DUI_MSGTYPE_TIMER           (_T("timer"))
#define DUI_MSGTYPE_CLICK           (_T("click"))
#define DUI_MSGTYPE_RETURN          (_T("return"))
#define DUI_MSGTYPE_SCROLL          (_T("scroll"))
#define DUI_MSGTYPE_DROPDOWN        (_T("dropdown"))
#define DUI_MSGTYPE_SETFOCUS        (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS       (_T("killfocus"))
#define DUI_MSGTYPE_ITEMCLICK       (_T("itemclick"))
#define DUI_MSGTYPE_TABSELECT       (_T("tabselect"))
#define DUI_MSGTYPE_ITEMSELECT      (_T("itemselect"))
#define DUI_MSGTYPE_WINDOWINIT      (_T("windowinit"))
#define DUI_MSGTYPE_VALUECHANGED    (_T("valuechanged"))
#define DUI_MSGTYPE_MOVEVALUECHANGED (_T("movevaluechanged"))
#define DUI_MSGTYPE_SELECTCHANGED   (_T("selectchanged"))

/////////////////////////////////////////////////////////////////////////////
// Class names accepted by CControlUI::GetInterface.
#define DUI_CTR_CONTROL             (_T("Control"))
#define DUI_CTR_CONTAINER           (_T("Container"))
#define DUI_CTR_VERTICALLAYOUT      (_T("VerticalLayout"))
#define DUI_CTR_HORIZONTALLAYOUT    (_T("HorizontalLayout"))
#define DUI_CTR_TABLAYOUT           (_T("TabLayout"))
#define DUI_CTR_LABEL               (_T("Label"))
#define DUI_CTR_TEXT                (_T("Text"))
#define DUI_CTR_BUTTON              (_T("Button"))
#define DUI_CTR_OPTION              (_T("Option"))
#define DUI_CTR_PROGRESS            (_T("Progress"))
#define DUI_CTR_SLIDER              (_T("Slider"))
#define DUI_CTR_EDIT                (_T("Edit"))
#define DUI_CTR_RICHEDIT            (_T("RichEdit"))
#define DUI_CTR_LIST                (_T("List"))
#define DUI_CTR_LISTHEADER          (_T("ListHeader"))
#define DUI_CTR_LISTLABELELEMENT    (_T("ListLabelElement"))
#define DUI_CTR_GIFANIM             (_T("GifAnim"))
#define DUI_CTR_MENU                (_T("Menu"))
#define DUI_CTR_MENUELEMENT         (_T("MenuElement"))

/////////////////////////////////////////////////////////////////////////////
// Control events (TEventUI::Type).
enum EVENTTYPE_UI {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_RBUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT_NOTIFY,
  UIEVENT_COMMAND,
  UIEVENT__LAST,
};

// Flags of CPaintManagerUI::FindControl and CControlUI::FindControl.
#define UIFIND_ALL           0x00000000
#define UIFIND_VISIBLE       0x00000001
#define UIFIND_ENABLED       0x00000002
#define UIFIND_HITTEST       0x00000004
#define UIFIND_UPDATETEST    0x00000008
#define UIFIND_TOP_FIRST     0x00000010
#define UIFIND_ME_FIRST      0x80000000

// Flags of CControlUI::GetControlFlags.
#define UIFLAG_TABSTOP       0x00000001
#define UIFLAG_SETCURSOR     0x00000002
#define UIFLAG_WANTRETURN    0x00000004

// Key state bits of TEventUI::wKeyState.
#define UISTATE_FOCUSED      0x00000001
#define UISTATE_SELECTED     0x00000002
#define UISTATE_DISABLED     0x00000004
#define UISTATE_HOT          0x00000008
#define UISTATE_PUSHED       0x00000010
#define UISTATE_READONLY     0x00000020
#define UISTATE_CAPTURED     0x00000040

/////////////////////////////////////////////////////////////////////////////
// A notification from a control to the window's notifiers.
struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// An input or state event delivered to one control.
struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// A font the layout declared (Font element) and its handle.
struct TFontInfo {
  HFONT hFont = NULL;
  CDuiString sFontName;  // the face asked for
  CDuiString sFaceName;  // the installed face actually used
  int iSize = 0;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRIC tm = {};
};

// A decoded image: a premultiplied 32-bit DIB, decoded once per process.
struct TImageInfo {
  HBITMAP hBitmap = NULL;
  LPBYTE pBits = nullptr;  // top-down BGRA, premultiplied
  int nX = 0;
  int nY = 0;
  bool bAlpha = false;
  CDuiString sResource;  // the name the image was found under (after the @125 pick)
};

/////////////////////////////////////////////////////////////////////////////
// Interfaces a window implements to hear from its controls.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class ITranslateAccelerator {
 public:
  virtual ~ITranslateAccelerator() = default;
  virtual LRESULT TranslateAccelerator(MSG* pMsg) = 0;
};

// Lets a window create controls for layout tags the kit does not know
// (for example "PictureLayout"). Asked before the kit's own tags.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Lets a window supply texts for controls by id (not used by our layouts).
class IQueryControlText {
 public:
  virtual ~IQueryControlText() = default;
  virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;
};

/////////////////////////////////////////////////////////////////////////////
// CNotifyPump: routes notifications to handlers; WindowImplBase sends
// "click" to its OnClick through LoopDispatch.
class UILIB_API CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  bool AddVirtualWnd(CDuiString strName, CNotifyPump* pObject);
  bool RemoveVirtualWnd(CDuiString strName);
  void NotifyPump(TNotifyUI& msg);
  virtual bool LoopDispatch(TNotifyUI& msg);

 private:
  std::map<std::wstring, CNotifyPump*> m_VirtualWndMap;
};

/////////////////////////////////////////////////////////////////////////////
class UILIB_API CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hWnd, LPCTSTR pstrName = NULL);
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void Invalidate();
  void Invalidate(RECT& rcItem);

  LPCTSTR GetName() const { return m_sName; }
  HDC GetPaintDC() const { return m_hDcPaint; }
  HWND GetPaintWindow() const { return m_hWndPaint; }
  HWND GetTooltipWindow() const { return m_hwndTooltip; }

  POINT GetMousePos() const { return m_ptLastMousePos; }
  SIZE GetClientSize() const;
  SIZE GetInitSize();
  // Layout "size": resizes the window when it exists.
  void SetInitSize(int cx, int cy);
  RECT& GetSizeBox() { return m_rcSizeBox; }
  void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
  RECT& GetCaptionRect() { return m_rcCaption; }
  void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy);
  // Opacity of the whole window (0–255) through a layered window style.
  void SetTransparent(int nOpacity);
  void SetBackgroundTransparent(bool bTrans) { m_bBackgroundTransparent = bTrans; }
  bool IsBackgroundTransparent() const { return m_bBackgroundTransparent; }

  // Default text colours of the window's controls.
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD dwColor) { m_dwDefaultDisabledColor = dwColor; }
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD dwColor) { m_dwDefaultFontColor = dwColor; }
  DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
  void SetDefaultSelectedBkColor(DWORD dwColor) { m_dwDefaultSelectedBkColor = dwColor; }

  // Fonts. A face that is not installed is replaced by an installed one that
  // renders Chinese ("微软雅黑" becomes e.g. "WenQuanYi Micro Hei"). The
  // handles are shared by all windows and live until the process ends.
  TFontInfo* GetDefaultFontInfo();
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int id);
  HFONT GetFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  TFontInfo* GetFontInfo(int id);
  TFontInfo* GetFontInfo(HFONT hFont);
  int GetFontCount() const { return static_cast<int>(m_fonts.size()); }

  // Images by name from the skin (archive or folder). At 120 DPI a file
  // "name@125.png" beside "name.png" is taken instead. Decoded once per
  // process; the result stays valid until Term().
  const TImageInfo* GetImage(LPCTSTR bitmap);
  const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = NULL, DWORD mask = 0);

  // Default attribute lists per control class ("Default" elements).
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;

  // The control tree.
  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = NULL);
  void ReapObjects(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
  CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

  // Focus, capture and timers of controls.
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* pControl);
  void SetFocusNeeded(CControlUI* pControl);
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return m_bMouseCapture; }
  CControlUI* GetEventClick() const { return m_pEventClick; }
  CControlUI* GetEventHover() const { return m_pEventHover; }

  // Notifications and message filters.
  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0,
                  LPARAM lParam = 0, bool bAsync = false);
  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);
  bool AddTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool RemoveTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool TranslateAccelerator(LPMSG pMsg);

  // Children that other code asked to know about once they are laid out
  // (delayed cleanup of removed controls).
  void AddDelayedCleanup(CControlUI* pControl);

  // The window's drop shadow (layout attributes showshadow, shadowimage,
  // shadowcorner, shadowsize).
  CShadowUI* GetShadow();

  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  void UsedVirtualWnd(bool bUsed) { m_bUsedVirtualWnd = bUsed; }

  // Layout-build and first-paint moment (for the benchmark and the tests):
  // true once "windowinit" has been sent.
  bool IsWindowInitSent() const { return m_bWindowInitSent; }

  /////////////////////////////////////////////////////////////////////////
  // Process-wide resources.
  static HINSTANCE GetInstance();
  static CDuiString GetInstancePath();
  static CDuiString GetCurrentPath();
  static HINSTANCE GetResourceDll();
  static const CDuiString& GetResourcePath();
  static const CDuiString& GetResourceZip();
  static bool IsCachedResourceZip();
  static void SetInstance(HINSTANCE hInst);
  static void SetCurrentPath(LPCTSTR pStrPath);
  static void SetResourceDll(HINSTANCE hInst);
  static void SetResourcePath(LPCTSTR pStrPath);
  // The skin archive from memory (a locked "ZIPRES" resource). The bytes are
  // copied; the caller's memory may go afterwards.
  static void SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password = NULL);
  // The skin archive from the "ZIPRES" resource id (a number, a number as
  // text, or a name) of module; false when module has no such resource.
  static bool SetResourceZip(HINSTANCE module, LPCTSTR id);
  // The skin archive from a file (relative names: under the resource path).
  static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
  static void SetResourceType(int nType);
  static int GetResourceType();
  static bool HasResourceZip();
  // Reads one file of the skin: from the archive when one is set, otherwise
  // from the resource path. Names use "/" or "\\"; case does not matter in
  // the archive.
  static bool ReadResourceFile(LPCTSTR pstrName, std::string& data);
  static bool ResourceFileExists(LPCTSTR pstrName);

  // Screen DPI as the kit sees it (GetDeviceCaps LOGPIXELSX of the screen).
  // SetScreenDpi overrides it (0 = ask the system); images already decoded
  // are kept.
  static int GetScreenDpi();
  static void SetScreenDpi(int dpi);

  static void MessageLoop();
  static bool TranslateMessage(const LPMSG pMsg);
  // Frees the process-wide resources (image cache, archive).
  static void Term();

 private:
  friend class CShadowUI;
  struct TimerInfo;
  struct FontEntry;
  static void CALLBACK OnKitTimer(HWND hWnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
  static CPaintManagerUI* FromWindow(HWND hWnd);
  void PaintWindow();
  void UpdateRoundRegion();
  void ShowToolTip(CControlUI* pHover, POINT pt);
  void HideToolTip();
  void FlushAsyncNotify();
  void SetHover(CControlUI* pNew, POINT pt, DWORD stamp);
  void ReleaseControl(CControlUI* pControl);
  HFONT CreateKitFont(TFontInfo& info);

  CDuiString m_sName;
  HWND m_hWndPaint = NULL;
  HDC m_hDcPaint = NULL;
  HWND m_hwndTooltip = NULL;
  TOOLINFO m_ToolTip = {};
  CDuiString m_sToolTipText;
  bool m_bShowUpdateRect = false;

  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  CControlUI* m_pEventKey = nullptr;
  POINT m_ptLastMousePos = {-1, -1};
  SIZE m_szMinWindow = {0, 0};
  SIZE m_szMaxWindow = {0, 0};
  SIZE m_szInitWindowSize = {0, 0};
  RECT m_rcSizeBox = {0, 0, 0, 0};
  SIZE m_szRoundCorner = {0, 0};
  RECT m_rcCaption = {0, 0, 0, 0};
  bool m_bUpdateNeeded = false;
  bool m_bFocusNeeded = false;
  bool m_bMouseTracking = false;
  bool m_bMouseCapture = false;
  bool m_bFirstLayout = true;
  bool m_bWindowInitSent = false;
  bool m_bUsedVirtualWnd = false;
  bool m_bBackgroundTransparent = false;
  bool m_bInPaint = false;
  int m_nOpacity = 255;

  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
  std::unique_ptr<TFontInfo> m_defaultFont;
  std::map<int, std::unique_ptr<TFontInfo>> m_fonts;
  std::map<std::wstring, std::wstring> m_defaultAttrs;

  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_preFilters;
  std::vector<IMessageFilterUI*> m_filters;
  std::vector<ITranslateAccelerator*> m_accelerators;
  std::vector<TNotifyUI> m_asyncNotify;
  std::vector<CControlUI*> m_delayedCleanup;
  std::vector<std::unique_ptr<TimerInfo>> m_timers;
  UINT_PTR m_nextTimerId = 0;
  std::unique_ptr<CShadowUI> m_shadow;
};

}  // namespace DuiLib
