// Stands in for <windows.h> when the parsing code is built natively for
// fuzzing: the few types, constants and string helpers that code uses. Wide
// text holds UTF-16 code units as on Windows (wchar_t is merely wider here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

typedef uint32_t DWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef long LONG;
typedef void* HANDLE;
typedef void* HMODULE;
typedef const wchar_t* LPCWSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
typedef GUID CLSID;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define CP_ACP 0
#define CP_UTF8 65001
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define MOD_ALT 0x0001
#define MOD_CONTROL 0x0002
#define MOD_SHIFT 0x0004
#define IS_HIGH_SURROGATE(c) ((c) >= 0xD800 && (c) <= 0xDBFF)
#define IS_LOW_SURROGATE(c) ((c) >= 0xDC00 && (c) <= 0xDFFF)

// UTF-8 <-> UTF-16 as Windows converts them (invalid input becomes U+FFFD);
// other code pages are taken as Latin-1.
int MultiByteToWideChar(UINT code_page, DWORD flags, const char* text, int size, wchar_t* out, int room);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* text, int size, char* out, int room,
                        const char* default_char, BOOL* used_default);
DWORD CharLowerBuffW(wchar_t* text, DWORD size);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n);
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wtoi(const wchar_t* text);
// Files are out of reach of the parsing code here.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* path, DWORD size);
BOOL CopyFileW(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists);

// Window types the framework layer's declarations name (never used here).
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HMENU;
typedef void* HCURSOR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
struct POINT {
  LONG x, y;
};
struct RECT {
  LONG left, top, right, bottom;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define CW_USEDEFAULT ((int)0x80000000)
