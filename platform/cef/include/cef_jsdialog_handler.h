// Script dialogs (alert, confirm, prompt, before-unload). A client that gives no such handler gets
// the framework's own behaviour, which is all this layer offers; the
// interface exists so that CefClient's getter can be overridden.
#pragma once

#include "include/cef_base.h"

class CefJSDialogHandler : public virtual CefBaseRefCounted {};
