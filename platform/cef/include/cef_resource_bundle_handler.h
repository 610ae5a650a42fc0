// Localised strings and resources for the framework's own pages. This layer
// has none of its own, so a handler is never asked; the interface exists so
// that CefApp's getter can be overridden.
#pragma once

#include "include/cef_base.h"

class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
