// Focus changes between the browser and its page. A client that gives no such handler gets
// the framework's own behaviour, which is all this layer offers; the
// interface exists so that CefClient's getter can be overridden.
#pragma once

#include "include/cef_base.h"

class CefFocusHandler : public virtual CefBaseRefCounted {};
