// The viewer's download cache: where a web picture is kept on disk, the queue
// of addresses to fetch, and four workers that fetch them. Owned by the viewer
// window; the cache map and the queue are shared with the workers under one
// lock, and the workers report to the window only by posting a message.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace pictra {

class DownloadCache {
 public:
  static constexpr int kMaxAttempts = 4;
  // From this failed attempt on the window gives up waiting.
  static constexpr int kReportFailureFrom = 3;

  // `folder` ends without a backslash; empty means the drive root.
  explicit DownloadCache(std::wstring folder);
  ~DownloadCache();  // stops and joins the workers
  DownloadCache(const DownloadCache&) = delete;
  DownloadCache& operator=(const DownloadCache&) = delete;

  // The user's roaming application-data folder followed by "\QuollaPictra",
  // created when missing; empty when the shell cannot name it.
  static std::wstring DefaultFolder();

  // Where finished downloads are announced: `message` with wParam 1 after a
  // success, 0 after the third and fourth failed attempt.
  void SetNotify(HWND window, UINT message);
  void StartWorkers(int count = 4);

  // Local file of a web entry (type marker included): remembered, or made
  // from the MD5 digest of the entry and its extension.
  std::wstring CachePath(const std::wstring& entry);
  // Puts the entry into the queue with attempt count 0.
  void Queue(const std::wstring& entry);
  // Attempts made for a queued entry; 0 when it is not queued.
  int AttemptCount(const std::wstring& entry);

  // Fetches one address into a file; true only for a complete, successful
  // HTTP answer. On failure no file is left behind.
  static bool Fetch(const std::wstring& address, const std::wstring& path);

 private:
  class Lock;
  static unsigned __stdcall WorkerMain(void* self);
  void WorkerLoop();
  bool TakeWaitingEntry(std::wstring* entry);
  void FetchEntry(const std::wstring& entry);
  std::wstring ComputePath(const std::wstring& entry) const;
  void Post(WPARAM succeeded);

  const std::wstring folder_;
  CRITICAL_SECTION lock_;
  std::map<std::wstring, std::wstring> cache_;  // entry -> local file
  std::map<std::wstring, int> queue_;           // entry -> attempts made
  std::atomic<HWND> notify_window_{nullptr};
  std::atomic<UINT> notify_message_{0};
  std::atomic<bool> stopping_{false};
  HANDLE stop_event_ = nullptr;
  std::vector<HANDLE> workers_;
};

// The kind named by a file's first bytes: JPEG, BMP, PNG or GIF, else unknown.
int SniffPictureType(const std::string& head);

}  // namespace pictra
