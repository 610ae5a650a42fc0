// A Chromium of the tests' own: started in a profile under the test's
// temporary folder, loopback only, closed at the end. Test thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chromium/chromium_process.h"
#include "chromium/devtools_client.h"

namespace chromium_test {

// The folder for this run's profiles (under TALVO_TEST_TMP or %TEMP%).
std::wstring ProfileRoot();

struct Browser {
  chromium::ChromiumProcess process;
  chromium::DevToolsClient client;
  int debugging_port = 0;  // set before Start: a port for developers too

  ~Browser() { client.Close(); }  // the reader thread uses the handler below
  // Events go to the handler when one is set (reader thread). Once
  // SetEventHandler returns, the previous handler is not running and never
  // runs again.
  void SetEventHandler(chromium::DevToolsClient::EventHandler handler);

  bool Start(std::string* error);
  // Browser.close, then waits for the connection to end; removes the profile.
  void Close();
  // Chromium's own process id, as the watchdog wrote it (0 before).
  unsigned ChromiumPid();
  // A new page target attached with a flat session; "" on failure.
  std::string NewPage(const std::string& url, std::string* target_id = nullptr);

 private:
  std::mutex handler_lock_;
  chromium::DevToolsClient::EventHandler on_event_;
};

// True once the (Unix) process pid is gone (waits up to timeout).
bool ProcessGone(unsigned pid, unsigned timeout_ms);
// Sends a signal ("KILL", "STOP", "CONT") to the Unix process pid; true when
// /bin/kill could be started.
bool SignalProcess(unsigned pid, const char* signal);
// The Unix processes whose command line holds text (a profile's path), zombies left out.
std::vector<unsigned> ProcessesWith(const std::string& text);
// The process id in a watchdog's chromium.pid of a profile folder, 0 when none.
unsigned ChromiumPidIn(const std::wstring& profile);

}  // namespace chromium_test
