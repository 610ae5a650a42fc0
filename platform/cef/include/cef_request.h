// A network request as the handlers see it (address, method, headers).
// Framework requests handed to a handler are writable for the duration of
// the call where the handler may change them (OnBeforeResourceLoad).
#pragma once

#include <map>

#include "include/cef_base.h"

class CefRequest : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  static CefRefPtr<CefRequest> Create();

  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  // "GET" unless set otherwise.
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
  virtual cef_resource_type_t GetResourceType() = 0;
  virtual cef_transition_type_t GetTransitionType() = 0;
  // Unique per request in the browser process.
  virtual uint64_t GetIdentifier() = 0;
};
