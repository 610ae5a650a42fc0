// Basic types of the UI kit: the kit's string, small containers and the
// Win32 window wrapper every kit window derives from.
// UI thread only: a CWindowWnd lives on the thread that created its window.
// Ownership: a CWindowWnd belongs to whoever created it; OnFinalMessage is
// the last call the kit makes on it, and the usual place to delete it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tchar.h>

#include <map>
#include <string>
#include <vector>

#define UILIB_API

namespace DuiLib {

// Where layouts and images come from (CPaintManagerUI::SetResourceType).
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,         // files under the resource path
  UILIB_ZIP = 2,          // a ZIP archive file under the resource path
  UILIB_RESOURCE = 3,     // resources of the resource module (not supported)
  UILIB_ZIPRESOURCE = 4,  // a ZIP archive held in memory (SetResourceZip)
};

/////////////////////////////////////////////////////////////////////////////
// CDuiString: the kit's wide string. Converts to LPCTSTR, compares with
// literals (msg.sType == L"click"), formats like printf.
class UILIB_API CDuiString {
 public:
  CDuiString();
  CDuiString(wchar_t ch);
  CDuiString(LPCTSTR lpsz, int nLen = -1);
  CDuiString(const std::wstring& s);
  CDuiString(const CDuiString& src) = default;
  CDuiString(CDuiString&& src) noexcept = default;
  ~CDuiString() = default;

  void Empty() { m_s.clear(); }
  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  wchar_t GetAt(int nIndex) const;
  void Append(LPCTSTR pstr);
  void Assign(LPCTSTR pstr, int nLength = -1);
  LPCTSTR GetData() const { return m_s.c_str(); }
  const std::wstring& str() const { return m_s; }

  void SetAt(int nIndex, wchar_t ch);
  operator LPCTSTR() const { return m_s.c_str(); }

  wchar_t operator[](int nIndex) const { return GetAt(nIndex); }
  CDuiString& operator=(const CDuiString& src) = default;
  CDuiString& operator=(CDuiString&& src) noexcept = default;
  CDuiString& operator=(LPCTSTR pstr);
  CDuiString& operator=(wchar_t ch);
  CDuiString operator+(const CDuiString& src) const;
  CDuiString operator+(LPCTSTR pstr) const;
  CDuiString& operator+=(const CDuiString& src);
  CDuiString& operator+=(LPCTSTR pstr);
  CDuiString& operator+=(wchar_t ch);

  bool operator==(LPCTSTR str) const { return Compare(str) == 0; }
  bool operator!=(LPCTSTR str) const { return Compare(str) != 0; }
  bool operator==(const CDuiString& str) const { return m_s == str.m_s; }
  bool operator!=(const CDuiString& str) const { return m_s != str.m_s; }
  bool operator<(const CDuiString& str) const { return m_s < str.m_s; }

  int Compare(LPCTSTR pstr) const;
  int CompareNoCase(LPCTSTR pstr) const;

  void MakeUpper();
  void MakeLower();

  CDuiString Left(int nLength) const;
  CDuiString Mid(int iPos, int nLength = -1) const;
  CDuiString Right(int nLength) const;

  int Find(wchar_t ch, int iPos = 0) const;
  int Find(LPCTSTR pstr, int iPos = 0) const;
  int ReverseFind(wchar_t ch) const;
  int Replace(LPCTSTR pstrFrom, LPCTSTR pstrTo);

  int __cdecl Format(LPCTSTR pstrFormat, ...);
  int __cdecl SmallFormat(LPCTSTR pstrFormat, ...);

 private:
  std::wstring m_s;
};

inline bool operator==(LPCTSTR a, const CDuiString& b) { return b == a; }
inline bool operator!=(LPCTSTR a, const CDuiString& b) { return b != a; }

/////////////////////////////////////////////////////////////////////////////
// Small geometry helpers.
class UILIB_API CDuiRect : public RECT {
 public:
  CDuiRect();
  CDuiRect(const RECT& src);
  CDuiRect(int iLeft, int iTop, int iRight, int iBottom);

  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  void Empty();
  bool IsNull() const;
  void Join(const RECT& rc);
  void ResetOffset();
  void Normalize();
  void Offset(int cx, int cy);
  void Inflate(int cx, int cy);
  void Deflate(int cx, int cy);
  void Union(CDuiRect& rc);
};

class UILIB_API CDuiSize : public SIZE {
 public:
  CDuiSize() { cx = cy = 0; }
  CDuiSize(const SIZE& src) { cx = src.cx; cy = src.cy; }
  CDuiSize(int x, int y) { cx = x; cy = y; }
};

/////////////////////////////////////////////////////////////////////////////
// A text or a numeric resource id, for calls that take either.
class UILIB_API STRINGorID {
 public:
  STRINGorID(LPCTSTR lpString) : m_lpstr(lpString) {}
  STRINGorID(UINT nID) : m_lpstr(MAKEINTRESOURCE(nID)) {}
  LPCTSTR m_lpstr;
};

/////////////////////////////////////////////////////////////////////////////
// Pointer array and text-keyed pointer map, for the few calls that take them.
class UILIB_API CStdPtrArray {
 public:
  bool IsEmpty() const { return m_items.empty(); }
  int GetSize() const { return static_cast<int>(m_items.size()); }
  bool Add(LPVOID pData);
  bool InsertAt(int iIndex, LPVOID pData);
  bool Remove(int iIndex);
  int Find(LPVOID pData) const;
  void Empty() { m_items.clear(); }
  LPVOID GetAt(int iIndex) const;
  LPVOID operator[](int iIndex) const { return GetAt(iIndex); }

 private:
  std::vector<LPVOID> m_items;
};

class UILIB_API CStdStringPtrMap {
 public:
  LPVOID Find(LPCTSTR key) const;
  bool Insert(LPCTSTR key, LPVOID pData);
  LPVOID Set(LPCTSTR key, LPVOID pData);
  bool Remove(LPCTSTR key);
  void RemoveAll() { m_map.clear(); }
  int GetSize() const { return static_cast<int>(m_map.size()); }

 private:
  std::map<std::wstring, LPVOID> m_map;
};

/////////////////////////////////////////////////////////////////////////////
// CWindowWnd: one Win32 window and its message procedure.
class UILIB_API CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  bool RegisterSuperclass();

  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
              const RECT rc, HMENU hMenu = NULL);
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
              int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
              int cy = CW_USEDEFAULT, HMENU hMenu = NULL);
  HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0,
                       DWORD dwExStyle = 0);
  HWND Subclass(HWND hWnd);
  void Unsubclass();

  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Runs a nested message loop until this window is destroyed; the owner is
  // disabled meanwhile. Returns the value given to Close().
  UINT ShowModal();
  // Posts WM_CLOSE; nRet becomes the result of a running ShowModal().
  void Close(UINT nRet = IDOK);
  // Centres over the owner window, or on the work area of its monitor.
  void CenterWindow();
  // Big and small window icon from an icon resource of the resource module.
  void SetIcon(UINT nRes);

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0L);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0L);
  // Gives the window a client area of cx × cy (−1 keeps a dimension).
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LPCTSTR GetSuperClassName() const;
  virtual UINT GetClassStyle() const;

  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  HWND m_hWnd;
  WNDPROC m_OldWndProc;
  bool m_bSubclassed;
};

}  // namespace DuiLib
