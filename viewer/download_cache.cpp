/*
 * Maps each web entry to a file named by its MD5 digest, keeps a queue of entries with their
 * attempt counts, and runs worker threads that download entries with urlmon. cache_ and queue_ are
 * touched only under lock_, while the notify window and message are atomics read by Post. A worker
 * polls the queue and marks an entry as taken. It then fetches the entry up to kMaxAttempts times,
 * renames a general picture after its sniffed kind and posts the outcome. The destructor raises
 * stopping_ and the stop event before joining, so workers end after their current attempt.
 */
#include "download_cache.h"

#include <objbase.h>
#include <process.h>
#include <shlobj.h>
#include <urlmon.h>
#include <wininet.h>

#include "media_types.h"
#include "util.h"

namespace pictra {

// Scoped hold on the critical section; copying is deleted so each hold is left exactly once.
class DownloadCache::Lock {
 public:
  explicit Lock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~Lock() { LeaveCriticalSection(section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

namespace {

// Watches one URLDownloadToFileW transfer for its HTTP status: urlmon reports
// a server's error page as a successful download.
class StatusWatcher : public IBindStatusCallback, public IHttpNegotiate {
 public:
  // 0 until an HTTP status has been seen.
  DWORD status() const { return status_; }

  // IUnknown. The watcher lives on the caller's stack for one synchronous
  // transfer, so the reference count only has to be plausible.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // IUnknown answers with the IBindStatusCallback base, so both queries for it give the same
    // pointer.
    if (riid == IID_IUnknown || riid == IID_IBindStatusCallback) {
      *object = static_cast<IBindStatusCallback*>(this);
    } else if (riid == IID_IHttpNegotiate) {
      *object = static_cast<IHttpNegotiate*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  // Release never deletes; the watcher's storage belongs to the caller.
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }

  // IBindStatusCallback
  STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override {
    // The binding is kept so the status can be asked for while the transfer runs.
    if (binding) {
      binding->AddRef();
      binding_ = binding;
    }
    return S_OK;
  }
  STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
  // Progress is the earliest point at which the status may be readable.
  STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override {
    ReadStatusFromBinding();
    return S_OK;
  }
  STDMETHODIMP OnStopBinding(HRESULT, LPCWSTR) override {
    // A last try at reading the status before the binding is released.
    ReadStatusFromBinding();
    if (binding_) {
      binding_->Release();
      binding_ = nullptr;
    }
    return S_OK;
  }
  STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO*) override {
    // Always ask the server: a cached error or stale picture is no answer.
    *flags |= BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_PRAGMA_NO_CACHE;
    return S_OK;
  }
  STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  // IHttpNegotiate
  STDMETHODIMP BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
    if (additional) *additional = nullptr;
    return S_OK;
  }
  STDMETHODIMP OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
    // A nonzero response code wins over any later reading, since ReadStatusFromBinding stops once
    // status_ is set.
    if (code) status_ = code;
    if (additional) *additional = nullptr;
    return S_OK;
  }

  // Releases the binding when the transfer ended without OnStopBinding.
  ~StatusWatcher() {
    if (binding_) binding_->Release();
  }

 private:
  void ReadStatusFromBinding() {
    if (status_ || !binding_) return;
    IWinInetHttpInfo* info = nullptr;
    if (FAILED(binding_->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info))) || !info) {
      return;
    }
    DWORD code = 0, size = sizeof code;
    // The number flag makes QueryInfo write a DWORD; size is in bytes.
    if (info->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr, nullptr) == S_OK) {
      status_ = code;
    }
    info->Release();
  }

  ULONG refs_ = 1;
  DWORD status_ = 0;
  IBinding* binding_ = nullptr;
};

// Probed in this order by ComputePath.
const wchar_t* const kKnownPictureExtensions[] = {L".png", L".jpg", L".gif", L".bmp"};

}  // namespace

// Prefix tests against the usual file signatures; a head shorter than a signature never matches
// it.
int SniffPictureType(const std::string& head) {
  auto starts = [&head](const char* bytes, size_t n) { return head.size() >= n && head.compare(0, n, bytes, n) == 0; };
  if (starts("\xFF\xD8", 2)) return kTypeJpg;
  if (starts("BM", 2)) return kTypeBmp;
  if (starts("\x89PNG", 4)) return kTypePng;
  if (starts("GIF8", 4)) return kTypeGif;
  return kTypeUnknown;
}

DownloadCache::DownloadCache(std::wstring folder) : folder_(std::move(folder)) {
  InitializeCriticalSection(&lock_);
  // Manual reset: once set, the event stays signalled and wakes every worker.
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DownloadCache::~DownloadCache() {
  // The flag is raised before the event, so a woken worker leaves its loop.
  stopping_ = true;
  SetEvent(stop_event_);
  if (!workers_.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(workers_.size()), workers_.data(), TRUE, INFINITE);
  }
  for (HANDLE worker : workers_) CloseHandle(worker);
  CloseHandle(stop_event_);
  DeleteCriticalSection(&lock_);
}

std::wstring DownloadCache::DefaultFolder() {
  wchar_t appdata[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata))) {
    return std::wstring();
  }
  std::wstring folder = std::wstring(appdata) + L"\\QuollaPictra";
  CreateFolderTree(folder);
  return folder;
}

void DownloadCache::SetNotify(HWND window, UINT message) {
  notify_message_ = message;
  notify_window_ = window;
}

void DownloadCache::StartWorkers(int count) {
  for (int i = 0; i < count; ++i) {
    uintptr_t handle = _beginthreadex(nullptr, 0, &DownloadCache::WorkerMain, this, 0, nullptr);
    if (handle) {
      workers_.push_back(reinterpret_cast<HANDLE>(handle));
    } else {
      LogInfo(L"download worker %d could not start", i);
    }
  }
}

// The digest is taken of the entry's ANSI form. An entry with a dot after its first character and
// no general-picture marker keeps the text from its last dot, so ".../a.png" gives "<digest>.png".
// Otherwise a file already on disk under a known extension is preferred, with the general
// extension as the fallback.
std::wstring DownloadCache::ComputePath(const std::wstring& entry) const {
  const std::wstring digest = Utf8ToWide(Md5Hex(WideToAnsi(entry)));
  const std::wstring base = folder_ + L"\\" + digest;
  size_t dot = entry.find(L'.', 1);
  const std::wstring general = std::wstring(L".") + ExtensionOfType(kTypeGeneralPicture);
  if (dot != std::wstring::npos && entry.find(general) == std::wstring::npos) {
    return base + entry.substr(entry.rfind(L'.'));
  }
  // The kind of a general picture is known only once it is on disk.
  for (const wchar_t* extension : kKnownPictureExtensions) {
    if (FileExists(base + extension)) return base + extension;
  }
  return base + general;
}

// The first path computed is remembered; FetchEntry may later replace it with the renamed file.
std::wstring DownloadCache::CachePath(const std::wstring& entry) {
  Lock lock(&lock_);
  auto found = cache_.find(entry);
  if (found != cache_.end()) return found->second;
  std::wstring path = ComputePath(entry);
  cache_[entry] = path;
  return path;
}

void DownloadCache::Queue(const std::wstring& entry) {
  Lock lock(&lock_);
  // Queuing an entry again sets its count back to 0, which makes it waiting.
  queue_[entry] = 0;
}

int DownloadCache::AttemptCount(const std::wstring& entry) {
  Lock lock(&lock_);
  auto found = queue_.find(entry);
  return found == queue_.end() ? 0 : found->second;
}

void DownloadCache::Post(WPARAM succeeded) {
  HWND window = notify_window_;
  // Nothing is sent before SetNotify names a window.
  if (window) PostMessageW(window, notify_message_, succeeded, 0);
}

unsigned __stdcall DownloadCache::WorkerMain(void* self) {
  // Each worker has its own apartment for urlmon; CoUninitialize only balances a successful
  // initialisation, S_FALSE included.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  static_cast<DownloadCache*>(self)->WorkerLoop();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

void DownloadCache::WorkerLoop() {
  while (!stopping_) {
    std::wstring entry;
    if (TakeWaitingEntry(&entry)) {
      FetchEntry(entry);
      continue;
    }
    // The 200 ms wait doubles as the poll interval and ends at once when the destructor sets the
    // event.
    WaitForSingleObject(stop_event_, 200);
  }
}

bool DownloadCache::TakeWaitingEntry(std::wstring* entry) {
  Lock lock(&lock_);
  for (auto& queued : queue_) {
    if (queued.second == 0) {
      // Count 0 means waiting; setting it to 1 under the lock stops another worker from taking the
      // same entry. Map order means entries are taken in sorted order.
      queued.second = 1;
      *entry = queued.first;
      return true;
    }
  }
  return false;
}

void DownloadCache::FetchEntry(const std::wstring& entry) {
  const std::wstring address = StripTypeMarker(entry);
  for (int attempt = 1; attempt <= kMaxAttempts && !stopping_; ++attempt) {
    std::wstring path = CachePath(entry);
    // Each attempt starts with no file, so a leftover from a failed try is never taken as the
    // result.
    DeleteFileW(path.c_str());
    if (Fetch(address, path)) {
      // A general picture is copied to the extension of its sniffed kind, so JPEG bytes give
      // "<digest>.jpg", and cache_ is pointed at the copy. On unknown bytes or a failed copy the
      // general name stays.
      if (TypeOfExtension(ExtensionOf(path)) == kTypeGeneralPicture) {
        std::string head;
        ReadWholeFile(path, &head);
        int kind = SniffPictureType(head);
        if (kind != kTypeUnknown) {
          std::wstring named = path.substr(0, path.rfind(L'.') + 1) + ExtensionOfType(kind);
          DeleteFileW(named.c_str());
          if (CopyFileW(path.c_str(), named.c_str(), FALSE)) {
            DeleteFileW(path.c_str());
            Lock lock(&lock_);
            cache_[entry] = named;
          }
        }
      }
      {
        Lock lock(&lock_);
        // Removing the entry makes AttemptCount report 0 for it.
        queue_.erase(entry);
      }
      Post(1);
      return;
    }
    LogInfo(L"download attempt %d failed: %ls", attempt, address.c_str());
    Lock lock(&lock_);
    auto queued = queue_.find(entry);
    // The count records the attempts made; from kReportFailureFrom on, each failure is posted.
    if (queued != queue_.end()) queued->second = attempt;
    if (attempt >= kReportFailureFrom) Post(0);
  }
}

bool DownloadCache::Fetch(const std::wstring& address, const std::wstring& path) {
  StatusWatcher watcher;
  HRESULT hr = URLDownloadToFileW(nullptr, address.c_str(), path.c_str(), 0, &watcher);
  DWORD status = watcher.status();
  // Success needs S_OK and either a 2xx status or none at all, so a 404 page downloaded with S_OK
  // counts as failure.
  bool ok = hr == S_OK && (status == 0 || (status >= 200 && status < 300));
  if (ok && status == 0 && StartsWithNoCase(address, L"http")) {
    // No status seen: accept only a non-empty file.
    WIN32_FILE_ATTRIBUTE_DATA data;
    ok = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
         (data.nFileSizeLow || data.nFileSizeHigh);
  }
  if (!ok) {
    LogInfo(L"fetch failed (hr 0x%08lx, status %lu): %ls", static_cast<unsigned long>(hr),
            static_cast<unsigned long>(status), address.c_str());
    DeleteFileW(path.c_str());
  }
  return ok;
}

}  // namespace pictra
