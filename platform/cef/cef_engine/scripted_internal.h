// Factories of the scripted engine's two halves (for the engine registry).
#pragma once

#include <memory>

#include "cef_engine/engine.h"

namespace scripted {

std::unique_ptr<cef_engine::BrowserEngine> CreateBrowserEngine();
std::unique_ptr<cef_engine::RendererEngine> CreateRendererEngine();

}  // namespace scripted
