// The script API that every hosted page sees: the objects talvo and
// TalvoJsBridge with their 53 functions, each a thin wrapper around a native
// function of the same name (carried out by applicationV8Handler). Data
// only; used on the render thread when the render process starts.
#pragma once

#include <string>

namespace bridge {

struct ScriptFunction {
  const char* object;      // "talvo" or "TalvoJsBridge"
  const char* name;        // script and native function name
  const char* parameters;  // the parameter list as written in the source
};

// In source order.
extern const ScriptFunction kScriptFunctions[];
extern const size_t kScriptFunctionCount;

// The extension registered under this name in every render process.
inline constexpr char kExtensionName[] = "v8/test";

// The extension's source: one line of plain ASCII that gives each object an
// empty object unless the page's global already has one, then assigns every
// function in table order.
std::string ExtensionSource();

}  // namespace bridge
