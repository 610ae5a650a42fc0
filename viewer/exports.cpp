#include <windows.h>
#include <cstdint>

extern "C" {
__declspec(dllexport) int __stdcall InitViewer(const wchar_t*, int) { return 0; }
__declspec(dllexport) int __stdcall InitParam(int, intptr_t) { return -1; }
__declspec(dllexport) int __stdcall ShowViewer(const wchar_t*, int) { return -1; }
}
