/*
 * Registers the Chromium engine under kEngineName with two factories, one making a new
 * ChromiumBrowserEngine and one a new ChromiumRendererEngine on each call.
 */
#include "chromium/register.h"

#include "cef_engine/engine.h"
#include "chromium/browser/chromium_engine.h"
#include "chromium/renderer/chromium_renderer.h"

namespace chromium {

void RegisterChromiumEngine() {
  cef_engine::RegisterEngine(
      kEngineName, []() -> std::unique_ptr<cef_engine::BrowserEngine> { return std::make_unique<ChromiumBrowserEngine>(); },
      []() -> std::unique_ptr<cef_engine::RendererEngine> { return std::make_unique<ChromiumRendererEngine>(); });
}

}  // namespace chromium
