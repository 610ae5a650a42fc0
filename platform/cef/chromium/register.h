// Makes the Chromium engine available to the framework layer under the name
// "chromium" (both halves). Call in every process before cef_execute_process;
// the browser process then selects it with cef_engine::SelectEngine("chromium").
#pragma once

namespace chromium {

constexpr char kEngineName[] = "chromium";
void RegisterChromiumEngine();

}  // namespace chromium
