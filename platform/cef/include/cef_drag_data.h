// What is being dragged onto a browser. Valid during the handler call.
#pragma once

#include <vector>

#include "include/cef_base.h"

class CefDragData : public virtual CefBaseRefCounted {
 public:
  virtual bool IsLink() = 0;
  virtual bool IsFragment() = 0;
  virtual bool IsFile() = 0;
  virtual CefString GetLinkURL() = 0;
  virtual CefString GetFragmentText() = 0;
  virtual bool GetFileNames(std::vector<CefString>& names) = 0;
};
