// The engine's own script, run in an isolated world of every frame: it
// reports what a headless page does not show by itself (the context menu a
// right click asks for, the mouse cursor over the page, links to addresses
// a browser cannot load, copied text) through the engine's binding.
#pragma once

namespace chromium {

extern const char kEnginePageScript[];

}  // namespace chromium
