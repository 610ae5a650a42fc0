// Request contexts and cookie managers of the browser process. UI thread.
#pragma once

#include "include/cef_request_context.h"

namespace cef_impl {

// The global context of cef_initialize (storage id 1, the settings' cache path).
CefRefPtr<CefRequestContext> NewGlobalContext(int storage_id, const std::wstring& cache_path);
// Storage id of a context made by this layer; 0 for anything else.
int StorageIdOf(CefRefPtr<CefRequestContext> context);
// Drops the process-wide preference and cookie stores (cef_shutdown).
void ResetRequestContexts();

}  // namespace cef_impl
