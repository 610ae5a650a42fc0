// Objects handed to the client's handlers.
#include "src/handler_objects.h"

#include <atomic>

namespace cef_impl {

namespace {

// Setters do nothing once read_only_ is set. NewRequest and FreezeRequest write the fields
// directly, bypassing that check.
class RequestImpl : public CefRequest {
 public:
  bool IsReadOnly() override { return read_only_; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override {
    if (!read_only_) url_ = url.ToWString();
  }
  CefString GetMethod() override { return method_; }
  void SetMethod(const CefString& method) override {
    if (!read_only_) method_ = method.ToWString();
  }
  void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    if (!read_only_) headers_ = headerMap;
  }
  cef_resource_type_t GetResourceType() override { return type_; }
  cef_transition_type_t GetTransitionType() override { return transition_; }
  uint64_t GetIdentifier() override { return id_; }

  std::wstring url_, method_ = L"GET";
  HeaderMap headers_;
  cef_resource_type_t type_ = RT_MAIN_FRAME;
  cef_transition_type_t transition_ = TT_EXPLICIT;
  uint64_t id_ = 0;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(const cef_engine::DownloadState& s) : s_(s) {}
  bool IsValid() override { return true; }
  bool IsInProgress() override { return s_.in_progress; }
  bool IsComplete() override { return s_.complete; }
  bool IsCanceled() override { return s_.canceled; }
  int64 GetCurrentSpeed() override { return s_.current_speed; }
  // Returns -1 when the total is zero or negative. Otherwise the percentage is rounded down, so
  // 150 of 400 bytes gives 37.
  int GetPercentComplete() override {
    if (s_.total_bytes <= 0) return -1;
    return static_cast<int>(s_.received_bytes * 100 / s_.total_bytes);
  }
  int64 GetTotalBytes() override { return s_.total_bytes; }
  int64 GetReceivedBytes() override { return s_.received_bytes; }
  CefString GetFullPath() override { return s_.full_path; }
  uint32 GetId() override { return s_.id; }
  CefString GetURL() override { return s_.url; }
  // An empty original URL falls back to the current URL.
  CefString GetOriginalUrl() override { return s_.original_url.empty() ? s_.url : s_.original_url; }
  CefString GetSuggestedFileName() override { return s_.suggested_name; }
  CefString GetMimeType() override { return s_.mime_type; }

 private:
  cef_engine::DownloadState s_;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  explicit ContextMenuParamsImpl(const cef_engine::ContextMenuState& s) : s_(s) {}
  int GetXCoord() override { return s_.x; }
  int GetYCoord() override { return s_.y; }
  TypeFlags GetTypeFlags() override { return static_cast<TypeFlags>(s_.type_flags); }
  CefString GetLinkUrl() override { return s_.link_url; }
  CefString GetUnfilteredLinkUrl() override {
    // An empty unfiltered link falls back to the filtered link URL.
    return s_.unfiltered_link_url.empty() ? s_.link_url : s_.unfiltered_link_url;
  }
  CefString GetSourceUrl() override { return s_.source_url; }
  bool HasImageContents() override { return s_.has_image_contents; }
  CefString GetTitleText() override { return s_.title_text; }
  CefString GetPageUrl() override { return s_.page_url; }
  CefString GetFrameUrl() override { return s_.frame_url; }
  MediaType GetMediaType() override { return s_.media_type; }
  CefString GetSelectionText() override { return s_.selection_text; }
  bool IsEditable() override { return s_.is_editable; }

 private:
  cef_engine::ContextMenuState s_;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// A single process-wide counter, shared by every request made through NewRequest.
std::atomic<uint64_t> g_last_request_id{0};

}  // namespace

CefRefPtr<CefRequest> NewRequest(const std::wstring& url, const std::wstring& method, cef_resource_type_t type,
                                 cef_transition_type_t transition, const CefRequest::HeaderMap& headers,
                                 bool read_only) {
  CefRefPtr<RequestImpl> r = new RequestImpl();
  r->url_ = url;
  // An empty method defaults to GET, matching the field's default.
  r->method_ = method.empty() ? L"GET" : method;
  r->type_ = type;
  r->transition_ = transition;
  r->headers_ = headers;
  // Pre-increment makes the first id 1, so 0 never names a request made here. The atomic increment
  // keeps concurrent requests from sharing an id.
  r->id_ = ++g_last_request_id;
  r->read_only_ = read_only;
  return r.get();
}

void FreezeRequest(CefRefPtr<CefRequest> request) {
  // Only requests made by NewRequest can be frozen; any other CefRequest passes through unchanged.
  if (auto* r = dynamic_cast<RequestImpl*>(request.get())) r->read_only_ = true;
}

CefRefPtr<CefDownloadItem> NewDownloadItem(const cef_engine::DownloadState& state) {
  return new DownloadItemImpl(state);
}

CefRefPtr<CefContextMenuParams> NewContextMenuParams(const cef_engine::ContextMenuState& state) {
  return new ContextMenuParamsImpl(state);
}

// ---- MenuModelImpl ----

bool MenuModelImpl::Clear() {
  items_.clear();
  return true;
}

bool MenuModelImpl::AddSeparator() {
  cef_engine::MenuItem item;
  item.type = MENUITEMTYPE_SEPARATOR;
  items_.push_back(item);
  return true;
}

bool MenuModelImpl::AddItem(int command_id, const CefString& label) {
  // Appending is insertion at index size(), which InsertItemAt accepts.
  return InsertItemAt(static_cast<int>(items_.size()), command_id, label);
}

bool MenuModelImpl::InsertItemAt(int index, int command_id, const CefString& label) {
  // index may equal the item count, which appends; anything beyond that or negative is refused.
  if (index < 0 || index > static_cast<int>(items_.size())) return false;
  cef_engine::MenuItem item;
  item.command_id = command_id;
  item.label = label.ToWString();
  items_.insert(items_.begin() + index, item);
  return true;
}

// An absent id gives -1, which RemoveAt rejects. With duplicate ids, only the first item is
// removed.
bool MenuModelImpl::Remove(int command_id) { return RemoveAt(GetIndexOf(command_id)); }

bool MenuModelImpl::RemoveAt(int index) {
  if (!InRange(index)) return false;
  items_.erase(items_.begin() + index);
  return true;
}

// Separators are skipped, so a separator's command_id never matches. With duplicate ids, the first
// index wins.
int MenuModelImpl::GetIndexOf(int command_id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].type != MENUITEMTYPE_SEPARATOR && items_[i].command_id == command_id) return static_cast<int>(i);
  }
  return -1;
}

int MenuModelImpl::GetCommandIdAt(int index) {
  // Returns -1 both for an index out of range and for a separator.
  if (!InRange(index) || items_[index].type == MENUITEMTYPE_SEPARATOR) return -1;
  return items_[index].command_id;
}

// An index out of range gives an empty label, and GetTypeAt gives MENUITEMTYPE_NONE.
CefString MenuModelImpl::GetLabelAt(int index) { return InRange(index) ? items_[index].label : std::wstring(); }

CefMenuModel::MenuItemType MenuModelImpl::GetTypeAt(int index) {
  return InRange(index) ? items_[index].type : MENUITEMTYPE_NONE;
}

bool MenuModelImpl::IsEnabled(int command_id) {
  int i = GetIndexOf(command_id);
  // An unknown command id reads as disabled, and SetEnabled returns false for it.
  return i >= 0 && items_[i].enabled;
}

bool MenuModelImpl::SetEnabled(int command_id, bool enabled) {
  int i = GetIndexOf(command_id);
  if (i < 0) return false;
  items_[i].enabled = enabled;
  return true;
}

}  // namespace cef_impl

CefRefPtr<CefRequest> CefRequest::Create() {
  // A public CefRequest::Create gives a writable request with an empty URL and a fresh id.
  return cef_impl::NewRequest(L"", L"GET", RT_MAIN_FRAME, TT_EXPLICIT, {}, false);
}

namespace cef_engine {

CefRefPtr<CefRequest> NewRequest(const std::wstring& url, const std::wstring& method, cef_resource_type_t type,
                                 cef_transition_type_t transition, const CefRequest::HeaderMap& headers) {
  // Requests the engine creates are always writable; freezing them is left to FreezeRequest.
  return cef_impl::NewRequest(url, method, type, transition, headers, false);
}

}  // namespace cef_engine
