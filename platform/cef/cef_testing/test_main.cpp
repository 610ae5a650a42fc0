// main() of test programs that run browsers. The program is its own render
// process: cef_execute_process decides the role before anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include "cef_engine/scripted_engine.h"
#include "cef_testing/test_app.h"
#include "include/cef_app.h"
#include "support/crash_exit.h"

namespace cef_testing {

namespace {

AppFactory& Factory() {
  static AppFactory factory = nullptr;
  return factory;
}

class PlainApp : public CefApp {
  IMPLEMENT_REFCOUNTING(PlainApp);
};

// Initialises the framework once for the whole program and shuts it down
// after the last test.
class FrameworkEnvironment : public ::testing::Environment {
 public:
  explicit FrameworkEnvironment(CefRefPtr<CefApp> app) : app_(app) {}
  void SetUp() override {
    CefMainArgs args(GetModuleHandleW(nullptr));
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.command_line_args_disabled = 1;
    CefString(&settings.log_file) = LogFile();
    CefString(&settings.locale) = "en_US";
    ASSERT_TRUE(CefInitialize(args, settings, app_, nullptr)) << "framework did not start";
  }
  void TearDown() override { CefShutdown(); }

 private:
  CefRefPtr<CefApp> app_;
};

}  // namespace

bool SetAppFactory(AppFactory factory) {
  Factory() = factory;
  return true;
}

CefRefPtr<CefApp> CreateApp() {
  if (Factory()) return Factory()();
  return new PlainApp();
}

std::wstring LogFile() {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, n) + L"talvo-cef-test-debug.log";
}

}  // namespace cef_testing

int main(int argc, char** argv) {
  testing_support::EndOnCrash();
  CefRefPtr<CefApp> app = cef_testing::CreateApp();
  CefMainArgs args(GetModuleHandleW(nullptr));
  int code = CefExecuteProcess(args, app, nullptr);
  if (code >= 0) return code;  // a render process of one of the tests

  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new cef_testing::FrameworkEnvironment(app));
  return RUN_ALL_TESTS();
}
