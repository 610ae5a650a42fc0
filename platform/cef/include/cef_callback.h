// Completion callbacks of asynchronous framework operations. Called on the
// UI thread (the browser process's main thread).
#pragma once

#include "include/cef_base.h"

// A continuation that the framework hands out and the client calls once.
class CefCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};
