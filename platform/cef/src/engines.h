// The engines this program knows, and what every process does at start
// with the application object. Any thread before the framework starts.
#pragma once

#include <memory>
#include <string>

#include "cef_engine/engine.h"
#include "include/cef_app.h"

namespace cef_impl {

// The switch that tells a render process which engine its browser runs.
constexpr const wchar_t* kEngineSwitch = L"talvo-engine";

std::wstring SelectedEngineName();
std::unique_ptr<cef_engine::BrowserEngine> CreateBrowserEngine(const std::wstring& name);
std::unique_ptr<cef_engine::RendererEngine> CreateRendererEngine(const std::wstring& name);

// CefApp::OnRegisterCustomSchemes with this process's registrar.
void RegisterSchemes(CefRefPtr<CefApp> app);

}  // namespace cef_impl
