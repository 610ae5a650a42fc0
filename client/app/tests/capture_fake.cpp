// A stand-in for the screen-capture component that records how it is set up.
// Built twice: complete, and (CAPTURE_FAKE_PARTIAL) without InitCaptureParamW.
#include <windows.h>

#include <string>
#include <vector>

namespace {
std::vector<std::wstring> g_calls;
}

extern "C" __declspec(dllexport) int InitScreenCapture(const char* init) {
  g_calls.push_back(L"init " + std::wstring(init, init + strlen(init)));
  return 1;
}

#ifndef CAPTURE_FAKE_PARTIAL
extern "C" __declspec(dllexport) int InitCaptureParamW(int id, INT_PTR value) {
  // Options 8, 10 and 25 carry texts, the others numbers.
  if (id == 8 || id == 10 || id == 25) {
    g_calls.push_back(std::to_wstring(id) + L"=\"" + reinterpret_cast<const wchar_t*>(value) + L"\"");
  } else {
    g_calls.push_back(std::to_wstring(id) + L"=" + std::to_wstring(value));
  }
  return 1;
}
#endif

extern "C" __declspec(dllexport) int StartScreenCapture(const char*, void (*)(int), INT_PTR, INT_PTR, INT_PTR, INT_PTR,
                                                        INT_PTR, INT_PTR, INT_PTR, INT_PTR) {
  return 1;
}

// For the test: the calls so far, one per line.
extern "C" __declspec(dllexport) const wchar_t* RecordedCalls() {
  static std::wstring text;
  text.clear();
  for (auto& call : g_calls) text += call + L"\n";
  return text.c_str();
}
