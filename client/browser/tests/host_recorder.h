// A host window for browser clients under test: records every private
// window message it receives (number, wParam, lParam, whether it was posted
// or sent) and takes over the payload records as a real host window does,
// describing their fields. UI thread of the test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct HostEvent {
  UINT message = 0;
  bool posted = false;
  WPARAM wparam = 0;  // 0 when it carried a payload
  LPARAM lparam = 0;  // 0 when it carried a payload
  std::string payload;  // the payload's fields, or empty
};

class HostRecorder {
 public:
  explicit HostRecorder(bool visible = false);
  ~HostRecorder();
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  HWND window() const { return window_; }
  // Events since the last take, oldest first.
  std::vector<HostEvent> Take();
  // Only the events of one message number.
  std::vector<HostEvent> Take(UINT message);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK GetMessageHook(int code, WPARAM wparam, LPARAM lparam);
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<HostEvent> events_;
};

// "0x1406 posted w=0 l=0 {payload}" for messages in failures.
std::string Describe(const HostEvent& event);
