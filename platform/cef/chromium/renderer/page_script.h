// The scripts the render half puts into every page before the page's own:
// the bridge to this process (synchronous native calls, callbacks kept as
// page functions, the operations this process runs in the page), each
// registered extension with its native functions bound to that bridge, and
// the context's first call that runs OnContextCreated.
#pragma once

#include <string>

namespace chromium {

// token: the page-global name of the bridge (random per render process).
std::string BridgeScript(const std::string& token);
// An extension's source with each "native function NAME(...)" declaration
// turned into a function that calls NAME through the bridge; it runs only
// where the bridge is (a page the render process trusts).
std::string BindNativeFunctions(const std::string& code, const std::string& token);
std::string ContextCreatedScript(const std::string& token);
// The function the render half calls in a page (Runtime.callFunctionOn).
std::string PageOperationFunction(const std::string& token);

}  // namespace chromium
