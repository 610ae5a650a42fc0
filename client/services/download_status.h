// Shared between a download job and whoever may stop it: the job polls the
// abort flag, the UI thread sets it. Held by shared_ptr; any thread.
#pragma once

#include <atomic>

struct DownloadStatus {
  std::atomic<bool> abort{false};
  std::atomic<bool> running{false};
};
