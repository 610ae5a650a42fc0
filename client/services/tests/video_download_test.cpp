// The video cache's downloads against a loopback server: one file per
// address, the notice whatever the outcome, one map entry per key, stops
// that end a transfer, and transfers longer than ten seconds.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "services/video_download.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

using testing_support::Exists;
using testing_support::LoopbackHttp;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;

namespace {

// Each test gets its own loopback server and temporary folder. Notices arrive on the downloads'
// own threads, so notices_ is only appended under mutex_, and changed_ wakes WaitForNotices.
class VideoDownloadTest : public testing::Test {
 protected:
  // curl's global setup runs once per suite, before any test can start a transfer thread.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

  struct Notice {
    std::wstring path;
    std::string key;
  };
  // Starts the download of path on the server; the notices are collected.
  bool Start(const std::string& path) {
    std::string address = server_.Url(path);
    // The key is always the address's own DownloadKey, so StartDownload's digest check passes and
    // false means the key is already in the running map. The callback runs on the download thread,
    // hence the lock and the notify.
    return video::StartDownload(address, bridge::DownloadKey(address), [this](const std::wstring& p, const std::string& k) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back({p, k});
      changed_.notify_all();
    }, Cache());
  }
  // A cache folder that does not exist yet.
  std::wstring Cache() { return folder_ / L"wchat\\video"; }
  // The predicate also covers notices that arrived before the wait began; the result is false only
  // after the timeout.
  bool WaitForNotices(size_t n, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return notices_.size() >= n; });
  }
  // Rebuilds StartDownload's path: Cache() has no trailing backslash and Folder appends one before
  // key plus ".mp4", so this equals the notice's path.
  std::wstring CacheFile(const std::string& path) {
    return Cache() + L"\\" + text::Utf8ToWide(bridge::DownloadKey(server_.Url(path))) + L".mp4";
  }
  // Files of the cache folder other than finished videos.
  int LeftOvers() {
    int n = 0;
    WIN32_FIND_DATAW data;
    // A missing cache folder makes FindFirstFileW fail, which counts as none.
    HANDLE find = FindFirstFileW((Cache() + L"\\*.part").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    // The first match is already in data, so the do-while counts it before asking for the next.
    do ++n;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
  }

  LoopbackHttp server_;
  TempFolder folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Notice> notices_;
};

// CachePath always uses the program folder, never a test folder; the key must be stable for one
// address and differ between two.
TEST_F(VideoDownloadTest, TheCachePathOfAnAddressIsItsDigestBesideTheProgram) {
  const std::string key = bridge::DownloadKey("https://v.test/a.mp4");
  EXPECT_EQ(video::CachePath(key), paths::ExeFolderSlash() + L"wchat\\video\\" + text::Utf8ToWide(key) + L".mp4");
  EXPECT_EQ(key, bridge::DownloadKey("https://v.test/a.mp4"));
  EXPECT_NE(key, bridge::DownloadKey("https://v.test/b.mp4"));
}

TEST_F(VideoDownloadTest, EveryDownloadEndsWithItsNoticeAndOnlyAWholeFileIsCached) {
  server_.Set("/ok.mp4", LoopbackHttp::Body(std::string(300000, 'v')));
  server_.Set("/missing.mp4", LoopbackHttp::Status(404));
  ASSERT_TRUE(Start("/ok.mp4"));
  ASSERT_TRUE(Start("/missing.mp4"));
  ASSERT_TRUE(WaitForNotices(2));
  for (const Notice& n : notices_) {
    const bool ok = n.key == bridge::DownloadKey(server_.Url("/ok.mp4"));
    SCOPED_TRACE(ok ? "ok" : "missing");
    // A 404 still sends the notice with the path the file would have had, but Exists is false for
    // it.
    EXPECT_EQ(n.path, CacheFile(ok ? "/ok.mp4" : "/missing.mp4")) << "the path, whatever the outcome";
    EXPECT_EQ(Exists(n.path), ok);
  }
  EXPECT_EQ(ReadFileBytes(CacheFile("/ok.mp4")).size(), 300000u);
  EXPECT_EQ(LeftOvers(), 0);
  // Each download thread erases its map entry before sending its notice, so after both notices the
  // count is already zero.
  EXPECT_EQ(video::RunningDownloads(), 0u);
}

TEST_F(VideoDownloadTest, ASecondRequestForARunningDownloadKeepsOneEntry) {
  // Read as Paced(rate, size) like the long-transfer test: 200000 bytes at 200 kB/s, about one
  // second, long enough for the second Start to find the entry.
  LoopbackHttp::Route slow = LoopbackHttp::Paced(200000, 200000);
  server_.Set("/slow.mp4", slow);
  ASSERT_TRUE(Start("/slow.mp4"));
  // The key is already in the map, so emplace fails and nothing starts; the single server request
  // below confirms it.
  EXPECT_FALSE(Start("/slow.mp4"));
  EXPECT_EQ(video::RunningDownloads(), 1u);
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_EQ(server_.Requests("/slow.mp4"), 1);
  EXPECT_TRUE(Exists(CacheFile("/slow.mp4")));
  EXPECT_EQ(video::RunningDownloads(), 0u);
  // The ended record was erased, so emplace succeeds and a fresh download starts.
  EXPECT_TRUE(Start("/slow.mp4")) << "once ended, the address can be fetched again";
  ASSERT_TRUE(WaitForNotices(2));
}

TEST_F(VideoDownloadTest, AStopEndsASlowTransferAndLeavesNoFile) {
  server_.Set("/endless.mp4", LoopbackHttp::Paced(20000, 0));
  ASSERT_TRUE(Start("/endless.mp4"));
  while (server_.Requests("/endless.mp4") == 0) Sleep(20);
  Sleep(300);
  // StopDownload only sets the abort flag of the map's record; the transfer sees it through the
  // options' abort pointer.
  video::StopDownload(bridge::DownloadKey(server_.Url("/endless.mp4")));
  ASSERT_TRUE(WaitForNotices(1, 20)) << "the stop ended the transfer";
  EXPECT_FALSE(Exists(CacheFile("/endless.mp4")));
  EXPECT_EQ(LeftOvers(), 0);
  // An unknown key finds no entry, so no flag is set.
  video::StopDownload("not-running");  // nothing to stop: nothing happens
}

TEST_F(VideoDownloadTest, AVideoThatTakesLongerThanTenSecondsStillArrives) {
  // 1.2 MB at 100 kB/s: about twelve seconds.
  server_.Set("/long.mp4", LoopbackHttp::Paced(100000, 1200000));
  // Download sets total_seconds to 0, so no ten-second limit ends this transfer.
  ASSERT_TRUE(Start("/long.mp4"));
  ASSERT_TRUE(WaitForNotices(1, 60));
  EXPECT_EQ(ReadFileBytes(CacheFile("/long.mp4")).size(), 1200000u);
}

TEST_F(VideoDownloadTest, AKeyThatIsNotTheAddressDigestIsRefused) {
  server_.Set("/a.mp4", LoopbackHttp::Body("video"));
  // Each key differs from the address's digest. StartDownload returns false before any map entry
  // or thread exists, so the null notice is never called and the server sees no request.
  for (const char* key : {"..\\..\\talvo", "", "0123456789abcdef0123456789abcdef"}) {
    EXPECT_FALSE(video::StartDownload(server_.Url("/a.mp4"), key, nullptr, Cache())) << key;
  }
  EXPECT_EQ(server_.Requests("/a.mp4"), 0);
}

}  // namespace
