// A named message with a list of typed arguments, sent between the browser
// process and the render process of a browser (CefBrowser::SendProcessMessage).
// Created and filled on the sender's thread; a received message is read-only.
#pragma once

#include "include/cef_base.h"
#include "include/cef_values.h"

typedef cef_process_id_t CefProcessId;

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  // The message's own list: filling it fills the message.
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
