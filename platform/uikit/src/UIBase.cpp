/*
 * Implements the kit's base helpers. CDuiString wraps std::wstring and treats null and resource-ID
 * pointers as empty text. CDuiRect adds Win32 geometry helpers to RECT, and CStdPtrArray and
 * CStdStringPtrMap are thin containers of untyped pointers. CWindowWnd ties a C++ object to an
 * HWND: it registers its own class or a superclass of an existing one and passes itself through
 * CreateWindowEx. Its static window procedures recover the object from the window, route each
 * message to the virtual HandleMessage, and call OnFinalMessage last on WM_NCDESTROY.
 */
#include "UIBase.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <cwctype>

#include "UIManager.h"
#include "UIInternal.h"

namespace DuiLib {

/////////////////////////////////////////////////////////////////////////////
// CDuiString

CDuiString::CDuiString() = default;
CDuiString::CDuiString(wchar_t ch) : m_s(1, ch) {}
CDuiString::CDuiString(const std::wstring& s) : m_s(s) {}

// A null pointer or a resource ID made with MAKEINTRESOURCE (IS_INTRESOURCE) gives an empty
// string. A negative nLen copies up to the terminator. Otherwise at most nLen characters are
// copied, and wcsnlen stops earlier at a terminator, so ("ab", 5) gives "ab".
CDuiString::CDuiString(LPCTSTR lpsz, int nLen) {
  if (lpsz == nullptr || IS_INTRESOURCE(lpsz)) return;
  if (nLen < 0) m_s.assign(lpsz);
  else m_s.assign(lpsz, wcsnlen(lpsz, static_cast<size_t>(nLen)));
}

wchar_t CDuiString::GetAt(int nIndex) const {
  // Out-of-range reads return L'\0' instead of throwing; SetAt likewise ignores out-of-range
  // writes.
  if (nIndex < 0 || nIndex >= GetLength()) return L'\0';
  return m_s[static_cast<size_t>(nIndex)];
}

void CDuiString::SetAt(int nIndex, wchar_t ch) {
  if (nIndex >= 0 && nIndex < GetLength()) m_s[static_cast<size_t>(nIndex)] = ch;
}

void CDuiString::Append(LPCTSTR pstr) {
  // Null and resource-ID pointers append nothing, the same rule the constructor and operator=
  // follow.
  if (pstr != nullptr && !IS_INTRESOURCE(pstr)) m_s.append(pstr);
}

void CDuiString::Assign(LPCTSTR pstr, int nLength) { *this = CDuiString(pstr, nLength); }

CDuiString& CDuiString::operator=(LPCTSTR pstr) {
  // Assigning a null or resource-ID pointer empties the string.
  if (pstr == nullptr || IS_INTRESOURCE(pstr)) m_s.clear();
  else m_s.assign(pstr);
  return *this;
}

CDuiString& CDuiString::operator=(wchar_t ch) {
  m_s.assign(1, ch);
  return *this;
}

CDuiString CDuiString::operator+(const CDuiString& src) const { return CDuiString(m_s + src.m_s); }
CDuiString CDuiString::operator+(LPCTSTR pstr) const {
  CDuiString r(*this);
  r.Append(pstr);
  return r;
}
CDuiString& CDuiString::operator+=(const CDuiString& src) {
  m_s += src.m_s;
  return *this;
}
CDuiString& CDuiString::operator+=(LPCTSTR pstr) {
  Append(pstr);
  return *this;
}
CDuiString& CDuiString::operator+=(wchar_t ch) {
  m_s += ch;
  return *this;
}

int CDuiString::Compare(LPCTSTR pstr) const {
  // A null or resource-ID argument compares as the empty string, so an empty CDuiString compares
  // equal to nullptr.
  return wcscmp(m_s.c_str(), pstr != nullptr && !IS_INTRESOURCE(pstr) ? pstr : L"");
}

int CDuiString::CompareNoCase(LPCTSTR pstr) const {
  return _wcsicmp(m_s.c_str(), pstr != nullptr && !IS_INTRESOURCE(pstr) ? pstr : L"");
}

void CDuiString::MakeUpper() {
  for (auto& c : m_s) c = static_cast<wchar_t>(towupper(c));
}
void CDuiString::MakeLower() {
  for (auto& c : m_s) c = static_cast<wchar_t>(towlower(c));
}

CDuiString CDuiString::Left(int nLength) const {
  // The count is clamped to [0, length]: Left(10) on "abc" gives "abc" and Left(-1) gives "".
  nLength = std::clamp(nLength, 0, GetLength());
  return CDuiString(m_s.substr(0, static_cast<size_t>(nLength)));
}

CDuiString CDuiString::Mid(int iPos, int nLength) const {
  if (iPos < 0) iPos = 0;
  if (iPos >= GetLength()) return CDuiString();
  // A negative or too long count takes the rest of the string: "abcdef".Mid(2, 10) sets nLength to
  // 6 - 2 = 4 and gives "cdef". A start at or past the end gives "".
  if (nLength < 0 || iPos + nLength > GetLength()) nLength = GetLength() - iPos;
  return CDuiString(m_s.substr(static_cast<size_t>(iPos), static_cast<size_t>(nLength)));
}

CDuiString CDuiString::Right(int nLength) const {
  // After clamping, nLength is at most size(), so the unsigned start offset size() - nLength
  // cannot wrap: Right(5) on "abc" gives "abc".
  nLength = std::clamp(nLength, 0, GetLength());
  return CDuiString(m_s.substr(m_s.size() - static_cast<size_t>(nLength)));
}

int CDuiString::Find(wchar_t ch, int iPos) const {
  // iPos equal to the length is accepted and simply finds nothing; a negative or larger iPos
  // returns -1 without searching.
  if (iPos < 0 || iPos > GetLength()) return -1;
  size_t p = m_s.find(ch, static_cast<size_t>(iPos));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CDuiString::Find(LPCTSTR pstr, int iPos) const {
  if (pstr == nullptr || iPos < 0 || iPos > GetLength()) return -1;
  size_t p = m_s.find(pstr, static_cast<size_t>(iPos));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CDuiString::ReverseFind(wchar_t ch) const {
  size_t p = m_s.rfind(ch);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CDuiString::Replace(LPCTSTR pstrFrom, LPCTSTR pstrTo) {
  // An empty or null pattern replaces nothing and returns 0; a null pstrTo deletes each match.
  if (pstrFrom == nullptr || *pstrFrom == 0) return 0;
  std::wstring to = pstrTo != nullptr ? pstrTo : L"";
  size_t fromLen = wcslen(pstrFrom);
  int count = 0;
  size_t pos = 0;
  while ((pos = m_s.find(pstrFrom, pos)) != std::wstring::npos) {
    m_s.replace(pos, fromLen, to);
    // Searching resumes after the inserted text, so a replacement that contains the pattern is not
    // matched again: "aaa" with "a" to "aa" gives "aaaaaa" and returns 3.
    pos += to.size();
    ++count;
  }
  return count;
}

// Windows conventions, as callers of a Windows kit expect: in a wide format
// "%s" takes a wide string (the C runtime's own functions, not the ISO ones
// the compiler may substitute).
static int FormatV(std::wstring& out, LPCTSTR fmt, va_list args) {
  // The size pass consumes a va_list, so it runs on a copy and the original args stay unread for
  // the real write below.
  va_list copy;
  va_copy(copy, args);
  int n = _vscwprintf(fmt, copy);
  va_end(copy);
  // A format error (negative count) leaves the string empty and reports 0 characters.
  if (n < 0) {
    out.clear();
    return 0;
  }
  // One extra slot holds the terminator _vsnwprintf writes; the resize after it drops that slot
  // again, so the result has exactly n characters.
  out.resize(static_cast<size_t>(n) + 1);
  _vsnwprintf(&out[0], out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return n;
}

int CDuiString::Format(LPCTSTR pstrFormat, ...) {
  va_list args;
  va_start(args, pstrFormat);
  // Replaces the whole content with the formatted text and returns its length; SmallFormat below
  // does the same through the same helper.
  int n = FormatV(m_s, pstrFormat, args);
  va_end(args);
  return n;
}

int CDuiString::SmallFormat(LPCTSTR pstrFormat, ...) {
  va_list args;
  va_start(args, pstrFormat);
  int n = FormatV(m_s, pstrFormat, args);
  va_end(args);
  return n;
}

/////////////////////////////////////////////////////////////////////////////
// CDuiRect

CDuiRect::CDuiRect() { left = top = right = bottom = 0; }
CDuiRect::CDuiRect(const RECT& src) {
  left = src.left;
  top = src.top;
  right = src.right;
  bottom = src.bottom;
}
CDuiRect::CDuiRect(int iLeft, int iTop, int iRight, int iBottom) {
  left = iLeft;
  top = iTop;
  right = iRight;
  bottom = iBottom;
}
void CDuiRect::Empty() { left = top = right = bottom = 0; }
// True only when all four edges are zero; an empty but offset rectangle such as (5,5,5,5) is not
// null.
bool CDuiRect::IsNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
// Grows this rectangle to cover rc edge by edge without testing either for emptiness, unlike Union
// below, which goes through UnionRect and so ignores an empty operand.
void CDuiRect::Join(const RECT& rc) {
  if (rc.left < left) left = rc.left;
  if (rc.top < top) top = rc.top;
  if (rc.right > right) right = rc.right;
  if (rc.bottom > bottom) bottom = rc.bottom;
}
// Moves the rectangle to the origin keeping its size: (10,20,50,60) becomes (0,0,40,40).
void CDuiRect::ResetOffset() { ::OffsetRect(this, -left, -top); }
void CDuiRect::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}
void CDuiRect::Offset(int cx, int cy) { ::OffsetRect(this, cx, cy); }
void CDuiRect::Inflate(int cx, int cy) { ::InflateRect(this, cx, cy); }
// Shrinks every side by cx and cy, so the width drops by 2*cx.
void CDuiRect::Deflate(int cx, int cy) { ::InflateRect(this, -cx, -cy); }
void CDuiRect::Union(CDuiRect& rc) { ::UnionRect(this, this, &rc); }

/////////////////////////////////////////////////////////////////////////////
// CStdPtrArray / CStdStringPtrMap

bool CStdPtrArray::Add(LPVOID pData) {
  m_items.push_back(pData);
  // Always succeeds; the return value exists for parity with InsertAt and Remove.
  return true;
}
bool CStdPtrArray::InsertAt(int iIndex, LPVOID pData) {
  // iIndex may equal the size, which appends; beyond that the call fails with the array unchanged.
  if (iIndex < 0 || iIndex > GetSize()) return false;
  m_items.insert(m_items.begin() + iIndex, pData);
  return true;
}
bool CStdPtrArray::Remove(int iIndex) {
  if (iIndex < 0 || iIndex >= GetSize()) return false;
  m_items.erase(m_items.begin() + iIndex);
  return true;
}
int CStdPtrArray::Find(LPVOID pData) const {
  auto it = std::find(m_items.begin(), m_items.end(), pData);
  // Linear search returning the first matching index, or -1.
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}
LPVOID CStdPtrArray::GetAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= GetSize()) return nullptr;
  return m_items[static_cast<size_t>(iIndex)];
}

LPVOID CStdStringPtrMap::Find(LPCTSTR key) const {
  if (key == nullptr) return nullptr;
  auto it = m_map.find(key);
  return it == m_map.end() ? nullptr : it->second;
}
bool CStdStringPtrMap::Insert(LPCTSTR key, LPVOID pData) {
  if (key == nullptr) return false;
  // Does not overwrite: a duplicate key leaves the old pointer and returns false.
  return m_map.emplace(key, pData).second;
}
LPVOID CStdStringPtrMap::Set(LPCTSTR key, LPVOID pData) {
  if (key == nullptr) return nullptr;
  // Overwrites or adds and returns the previous pointer; a missing key and a stored null both
  // return nullptr.
  LPVOID old = Find(key);
  m_map[key] = pData;
  return old;
}
bool CStdStringPtrMap::Remove(LPCTSTR key) { return key != nullptr && m_map.erase(key) > 0; }

/////////////////////////////////////////////////////////////////////////////
// CWindowWnd

CWindowWnd::CWindowWnd() : m_hWnd(NULL), m_OldWndProc(::DefWindowProc), m_bSubclassed(false) {}

CWindowWnd::~CWindowWnd() = default;

LPCTSTR CWindowWnd::GetSuperClassName() const { return NULL; }
UINT CWindowWnd::GetClassStyle() const { return 0; }

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = ::LoadCursor(NULL, IDC_ARROW);
  wc.hbrBackground = NULL;
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  // A class already registered by an earlier window of the same class counts as success, so each
  // window of a class can call this. No background brush is set.
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // The base class is looked up first among system classes (no instance) and then among this
  // module's classes.
  if (!::GetClassInfoExW(NULL, GetSuperClassName(), &wc)) {
    if (!::GetClassInfoExW(CPaintManagerUI::GetInstance(), GetSuperClassName(), &wc)) return false;
  }
  // The base class's procedure is kept so HandleMessage can forward unhandled messages to it,
  // while the new class routes through __ControlProc.
  m_OldWndProc = wc.lpfnWndProc;
  wc.lpfnWndProc = CWindowWnd::__ControlProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  ATOM ret = ::RegisterClassExW(&wc);
  return ret != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT rc, HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, HMENU hMenu) {
  // A non-null GetSuperClassName selects superclassing; otherwise the kit's own class is
  // registered.
  if (GetSuperClassName() != NULL && !RegisterSuperclass()) return NULL;
  if (GetSuperClassName() == NULL && !RegisterWindowClass()) return NULL;
  // this travels as the create parameter and is read back in WM_NCCREATE, which binds the object
  // before WM_CREATE is handled.
  m_hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                             hwndParent, hMenu, CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle,
                                 DWORD dwExStyle) {
  // Creates at zero size; callers size or centre the window afterwards.
  return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, NULL);
}

HWND CWindowWnd::Subclass(HWND hWnd) {
  if (!::IsWindow(hWnd)) return NULL;
  // The previous procedure returned here is restored by Unsubclass; a NULL result is treated as
  // failure and leaves the object unbound.
  m_OldWndProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(__ControlProc)));
  if (m_OldWndProc == NULL) return NULL;
  m_bSubclassed = true;
  m_hWnd = hWnd;
  ::SetPropW(hWnd, L"WndX", this);
  return m_hWnd;
}

void CWindowWnd::Unsubclass() {
  if (!::IsWindow(m_hWnd) || !m_bSubclassed) return;
  ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
  // After unsubclassing, HandleMessage forwards to the default procedure.
  m_OldWndProc = ::DefWindowProc;
  m_bSubclassed = false;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // The object may delete itself in OnFinalMessage: only locals from here on.
  HWND hWnd = m_hWnd;
  if (!::IsWindow(hWnd)) return 0;
  UINT nRet = 0;
  HWND hWndParent = ::GetWindow(hWnd, GW_OWNER);
  ::ShowWindow(hWnd, SW_SHOWNORMAL);
  // The owner stays disabled for as long as the nested loop runs, which makes the window modal to
  // it.
  if (hWndParent) ::EnableWindow(hWndParent, FALSE);
  MSG msg = {};
  bool quit = false;
  // The loop ends once the window is destroyed, so it runs until OnFinalMessage has happened.
  while (::IsWindow(hWnd)) {
    BOOL got = ::GetMessageW(&msg, NULL, 0, 0);
    if (got == 0) {  // WM_QUIT ended the loop; hand it on to the outer loop
      quit = true;
      break;
    }
    if (got == -1) break;
    // The WM_CLOSE that Close posted carries the result. The owner is enabled again while this
    // window still exists, before the close is dispatched.
    if (msg.message == WM_CLOSE && msg.hwnd == hWnd) {
      nRet = static_cast<UINT>(msg.wParam);
      if (hWndParent) {
        ::EnableWindow(hWndParent, TRUE);
        ::SetFocus(hWndParent);
      }
    }
    // The kit's managers get the first look; only messages they do not consume are translated and
    // dispatched normally.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (hWndParent) {
    ::EnableWindow(hWndParent, TRUE);
    ::SetFocus(hWndParent);
  }
  // The WM_QUIT the inner GetMessage took is posted again, with its exit code, so the outer loop
  // also ends.
  if (quit) ::PostQuitMessage(static_cast<int>(msg.wParam));
  return nRet;
}

void CWindowWnd::Close(UINT nRet) {
  if (!::IsWindow(m_hWnd)) return;
  ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0L);
}

void CWindowWnd::CenterWindow() {
  if (!::IsWindow(m_hWnd)) return;
  RECT rcDlg = {};
  ::GetWindowRect(m_hWnd, &rcDlg);
  HWND hWndOwner = ::GetWindow(m_hWnd, GW_OWNER);
  // A child window centres on its parent, not on its owner.
  if ((::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0) hWndOwner = ::GetParent(m_hWnd);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  RECT rcArea = mi.rcWork;
  RECT rcCenter = rcArea;
  if (hWndOwner != NULL && ::IsWindowVisible(hWndOwner) && !::IsIconic(hWndOwner)) {
    ::GetWindowRect(hWndOwner, &rcCenter);
  }
  int w = rcDlg.right - rcDlg.left;
  int h = rcDlg.bottom - rcDlg.top;
  int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
  // Example: owner spanning x 100..900 and a 400-wide window give 500 - 200 = 300; the result is
  // then clamped to the work area of the nearest monitor.
  int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
  if (x < rcArea.left) x = rcArea.left;
  else if (x + w > rcArea.right) x = rcArea.right - w;
  if (y < rcArea.top) y = rcArea.top;
  else if (y + h > rcArea.bottom) y = rcArea.bottom - h;
  ::SetWindowPos(m_hWnd, NULL, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
  HINSTANCE inst = CPaintManagerUI::GetResourceDll();
  // The big and small icons are loaded separately at their system metric sizes from the resource
  // module; a size that fails to load is left unset.
  HICON hIcon = static_cast<HICON>(::LoadImageW(inst, MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  if (hIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
  hIcon = static_cast<HICON>(::LoadImageW(inst, MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON),
                                          ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (hIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc = {};
  // A cx or cy of -1 keeps that current client dimension.
  if (!::GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  // Frameless kit windows answer WM_NCCALCSIZE with no frame: their window
  // size is their client size.
  RECT rcWnd = {}, rcClient = {};
  ::GetWindowRect(m_hWnd, &rcWnd);
  ::GetClientRect(m_hWnd, &rcClient);
  // The frame size is the window size minus the client size. Example: a 316x239 window with a
  // 300x200 client adds 16 and 39; a frameless kit window adds 0.
  int extraW = (rcWnd.right - rcWnd.left) - rcClient.right;
  int extraH = (rcWnd.bottom - rcWnd.top) - rcClient.bottom;
  ::SetWindowPos(m_hWnd, NULL, 0, 0, rc.right + extraW, rc.bottom + extraH,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Default handling: forwards to the superclass or subclassed procedure, or to DefWindowProc.
  return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND /*hWnd*/) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = NULL;
  if (uMsg == WM_NCCREATE) {
    LPCREATESTRUCT lpcs = reinterpret_cast<LPCREATESTRUCT>(lParam);
    pThis = static_cast<CWindowWnd*>(lpcs->lpCreateParams);
    pThis->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LPARAM>(pThis));
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis != NULL) {
      // The base procedure sees WM_NCDESTROY first, and the binding is cleared before
      // OnFinalMessage. That call may delete the object, so only the local lRes is used
      // afterwards.
      LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      ::SetWindowLongPtrW(pThis->m_hWnd, GWLP_USERDATA, 0L);
      if (pThis->m_bSubclassed) pThis->Unsubclass();
      pThis->m_hWnd = NULL;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis != NULL) return pThis->HandleMessage(uMsg, wParam, lParam);
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = NULL;
  if (uMsg == WM_NCCREATE) {
    LPCREATESTRUCT lpcs = reinterpret_cast<LPCREATESTRUCT>(lParam);
    pThis = static_cast<CWindowWnd*>(lpcs->lpCreateParams);
    ::SetPropW(hWnd, L"WndX", pThis);
    pThis->m_hWnd = hWnd;
  } else {
    // Controls keep the object in the "WndX" window property that Subclass or WM_NCCREATE set, not
    // in GWLP_USERDATA.
    pThis = static_cast<CWindowWnd*>(::GetPropW(hWnd, L"WndX"));
    if (uMsg == WM_NCDESTROY && pThis != NULL) {
      LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
      if (pThis->m_bSubclassed) pThis->Unsubclass();
      ::RemovePropW(hWnd, L"WndX");
      pThis->m_hWnd = NULL;
      pThis->OnFinalMessage(hWnd);
      return lRes;
    }
  }
  if (pThis != NULL) return pThis->HandleMessage(uMsg, wParam, lParam);
  return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
