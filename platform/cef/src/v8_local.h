// Script values and contexts held in the render process itself (what the
// scripted engine's pages are made of), and the current-context stack.
// Render thread only.
#pragma once

#include <memory>

#include "include/cef_v8.h"

namespace cef_impl {

// Contexts entered, innermost last.
void PushCurrentContext(CefRefPtr<CefV8Context> context);
void PopCurrentContext();

CefRefPtr<CefV8Exception> NewV8Exception(const CefString& message);

// Enters context for the scope (when it is valid).
class ContextScope {
 public:
  explicit ContextScope(CefRefPtr<CefV8Context> context) : context_(context) {
    entered_ = context_ && context_->Enter();
  }
  ~ContextScope() {
    if (entered_) context_->Exit();
  }
  bool entered() const { return entered_; }

 private:
  CefRefPtr<CefV8Context> context_;
  bool entered_;
};

}  // namespace cef_impl
