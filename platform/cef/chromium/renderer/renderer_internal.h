// What the files of the Chromium engine's render half share. Render thread.
#pragma once

#include <string>

#include "chromium/renderer/chromium_renderer.h"
#include "src/debug_log.h"

namespace chromium {
namespace renderer {

using cef_impl::LogError;
using cef_impl::LogInfo;
using cef_impl::LogWarning;

// A page value that JSON cannot carry by itself: undefined.
constexpr char kUndefined[] = "{\"t\":\"u\"}";

}  // namespace renderer
}  // namespace chromium
