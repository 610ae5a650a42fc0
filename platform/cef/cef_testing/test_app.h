// Test programs that create browsers run the framework for real: their main
// (cef_testing/test_main.cpp, linked through the talvo_cef_test_main target)
// calls cef_execute_process first, so the same program serves as its own
// render process, then initialises the framework with the scripted engine
// and runs the tests on the UI thread. Its application object is a plain
// CefApp unless the program names its own:
//
//   CEF_TEST_APP([] { return CefRefPtr<CefApp>(new ExampleCefApp()); });
//
// (once, at namespace scope, in one of the program's source files).
#pragma once

#include <string>

#include "include/cef_app.h"

namespace cef_testing {

using AppFactory = CefRefPtr<CefApp> (*)();
bool SetAppFactory(AppFactory factory);
CefRefPtr<CefApp> CreateApp();

// The framework's debug log of this test run (in the temporary folder).
std::wstring LogFile();

}  // namespace cef_testing

#define CEF_TEST_APP(factory) \
  static const bool cef_test_app_registered = ::cef_testing::SetAppFactory(factory)
