// Printing. This layer prints nothing, so a handler is never asked; the
// interface exists so that CefBrowserProcessHandler's getter can be overridden.
#pragma once

#include "include/cef_base.h"

class CefPrintHandler : public virtual CefBaseRefCounted {};
