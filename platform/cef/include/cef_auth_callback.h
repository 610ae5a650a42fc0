// Answer to an authentication challenge (CefRequestHandler::GetAuthCredentials).
// Call one of the two once, on any thread.
#pragma once

#include "include/cef_base.h"

class CefAuthCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(const CefString& username, const CefString& password) = 0;
  virtual void Cancel() = 0;
};
