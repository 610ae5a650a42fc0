// Engine messages between the Chromium engine's browser half and render
// half (carried by the layer as cef_engine::EncodeList bytes). Entry 0 of
// each list is the kind.
//
//   browser -> render
//     "attach"  1 the watchdog's port for this program's processes (int), 2 a
//               token for one connection to it, 3 target id, 4 main frame
//               id (decimal text)
//               Attach to the browser's page and inject the extensions.
//     "frame"   1 DevTools frame id, 2 layer frame id (decimal text)
//     "headers" 1, 2, 3 origin key, name and value, 4, 5, 6 ...: the headers
//               the client adds to the page's requests to that origin (the
//               documents get them already).
//   render -> browser
//     "ready"   1 target id: the page's scripts are in place; it may load.
//     "failed"  1 reason: the render half cannot serve the page.
#pragma once

namespace chromium {

constexpr char kAttachMessage[] = "attach";
constexpr char kFrameMessage[] = "frame";
constexpr char kHeadersMessage[] = "headers";
constexpr char kReadyMessage[] = "ready";
constexpr char kFailedMessage[] = "failed";

// The address that a page's synchronous native calls go to. Requests to it
// never leave the browser: the render half answers them from DevTools.
constexpr char kNativeCallPrefix[] = "http://talvo-native.invalid/";
constexpr char kNativeCallUrl[] = "http://talvo-native.invalid/call";
constexpr char kNativeCallPattern[] = "http://talvo-native.invalid/*";
// The response header that carries a short answer (the body then stays empty).
constexpr char kNativeReplyHeader[] = "X-Talvo-Reply";

// The isolated world of the engine's own page script and its binding.
constexpr char kEngineWorld[] = "talvo-engine";
constexpr char kEngineBinding[] = "__talvoEngine";

}  // namespace chromium
