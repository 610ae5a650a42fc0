// The shared download routine against a loopback server started here.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "services/download.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

using testing_support::LoopbackHttp;
using testing_support::RefusedPort;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;

namespace {

// Each test gets its own loopback server and temporary folder; curl's global init runs once for
// the whole suite before any transfer.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
  LoopbackHttp server_;
  TempFolder folder_;
};

TEST_F(DownloadTest, ResultIsCurlsCodeAndOnlyASuccessLeavesAFile) {
  server_.Set("/a.png", LoopbackHttp::Body("PNGDATA"));
  server_.Set("/missing", LoopbackHttp::Status(404));
  server_.Set("/broken", LoopbackHttp::Status(500));
  // Chains /hop1 to /hop7, each redirecting to the next; the two lines below then give /hop6 and
  // /hop7 bodies, so a request for /hop1 follows five redirects.
  for (int i = 1; i <= 6; ++i) {
    server_.Set("/hop" + std::to_string(i), LoopbackHttp::Redirect("/hop" + std::to_string(i + 1)));
  }
  server_.Set("/hop6", LoopbackHttp::Body("six"));  // five redirects lead here from /hop1
  server_.Set("/hop7", LoopbackHttp::Body("seven"));
  server_.Set("/to-file", LoopbackHttp::Redirect("file:///C:/windows/win.ini"));
  // Together with the direct file address below, these cases show that a redirect to a non-HTTP
  // scheme is refused rather than followed.
  server_.Set("/to-ftp", LoopbackHttp::Redirect("ftp://127.0.0.1/x"));

  struct Case {
    std::string address;
    int code;
    std::string content;  // expected file content when code is 0
  } cases[] = {
      {server_.Url("/a.png"), CURLE_OK, "PNGDATA"},
      {server_.Url("/hop1"), CURLE_OK, "six"},  // exactly 5 redirects
      {server_.Url("/missing"), CURLE_HTTP_RETURNED_ERROR, ""},
      {server_.Url("/broken"), CURLE_HTTP_RETURNED_ERROR, ""},
      {server_.Url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL, ""},
      {server_.Url("/to-ftp"), CURLE_UNSUPPORTED_PROTOCOL, ""},
      {"file:///C:/windows/win.ini", CURLE_UNSUPPORTED_PROTOCOL, ""},
      {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x", CURLE_COULDNT_CONNECT, ""},
  };
  // Old content is written first, so success must replace it and every failure (HTTP error,
  // refused scheme, refused connection) must remove it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::wstring path = folder_ / L"out.bin";
    // A file left from before is replaced on success and gone on failure.
    testing_support::WriteFileBytes(path, "old content");
    EXPECT_EQ(download::ToFile(c.address, path), c.code);
    if (c.code == CURLE_OK) {
      EXPECT_EQ(ReadFileBytes(path), c.content);
    } else {
      EXPECT_FALSE(testing_support::Exists(path));
    }
  }

  // Six redirects are one too many.
  server_.Set("/hop0", LoopbackHttp::Redirect("/hop1"));
  // Making /hop6 redirect to /hop7 stretches the chain from /hop1 to six redirects; /hop0 is never
  // requested.
  server_.Set("/hop6", LoopbackHttp::Redirect("/hop7"));
  EXPECT_EQ(download::ToFile(server_.Url("/hop1"), folder_ / L"six.bin"), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_FALSE(testing_support::Exists(folder_ / L"six.bin"));
}

TEST_F(DownloadTest, UnwritableTargetIsAWriteError) {
  server_.Set("/a", LoopbackHttp::Body("x"));
  EXPECT_EQ(download::ToFile(server_.Url("/a"), folder_ / L"no\\such\\folder\\a"), CURLE_WRITE_ERROR);
  // No request reaches the server, so an unwritable target is found before connecting.
  EXPECT_EQ(server_.Requests("/a"), 0);
}

// The speed rules, run side by side. Each slow reply would finish if its
// rule were missing: a reply silent for 7 s and one trickling 20 B/s for 8 s
// are abandoned by the speed rule, one of 15 s at a good rate by the overall
// limit; a steady reply of about 5 s succeeds.
TEST_F(DownloadTest, SlowTransfersAreAbandonedAndSteadyOnesFinish) {
  LoopbackHttp::Route silent = LoopbackHttp::Paced(1000, 100);
  silent.start_delay_ms = 7000;
  server_.Set("/silent", silent);
  server_.Set("/trickle", LoopbackHttp::Paced(20, 160));
  // Read as Paced(bytes per second, total bytes): 6000 / 400 gives the 15 s reply, 2000 / 400 the
  // 5 s one and 160 / 20 the 8 s trickle.
  server_.Set("/long", LoopbackHttp::Paced(400, 6000));
  server_.Set("/steady", LoopbackHttp::Paced(400, 2000));
  struct Case {
    const char* path;
    int code;
  } cases[] = {
      {"/silent", CURLE_OPERATION_TIMEDOUT},
      {"/trickle", CURLE_OPERATION_TIMEDOUT},
      {"/long", CURLE_OPERATION_TIMEDOUT},
      {"/steady", CURLE_OK},
  };
  int results[4] = {-1, -1, -1, -1};
  std::vector<std::thread> jobs;
  // Each transfer runs on its own thread, so the waits overlap and the test lasts about as long as
  // its slowest case rather than the sum.
  for (int i = 0; i < 4; ++i) {
    jobs.emplace_back([&, i] {
      results[i] = download::ToFile(server_.Url(cases[i].path), folder_ / std::to_wstring(i));
    });
  }
  for (auto& j : jobs) j.join();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(results[i], cases[i].code);
    EXPECT_EQ(testing_support::Exists(folder_ / std::to_wstring(i)), cases[i].code == CURLE_OK);
  }
  // The steady reply's file holds all 2000 bytes, so it was not cut short.
  EXPECT_EQ(ReadFileBytes(folder_ / L"3").size(), 2000u);
}

TEST_F(DownloadTest, AbortFlagStopsTheTransfer) {
  server_.Set("/endless", LoopbackHttp::Paced(1000, 0));
  std::atomic<bool> abort{false};
  // The flag is raised only after the server has seen the request, so the abort happens during the
  // transfer rather than before it.
  std::thread stopper([&] {
    while (server_.Requests("/endless") == 0) std::this_thread::yield();
    abort = true;
  });
  EXPECT_EQ(download::ToFile(server_.Url("/endless"), folder_ / L"v.mp4", &abort), CURLE_ABORTED_BY_CALLBACK);
  stopper.join();
  EXPECT_FALSE(testing_support::Exists(folder_ / L"v.mp4"));
}

TEST_F(DownloadTest, RetriesStopAtTheFirstSuccessOrAfterThreeAttempts) {
  struct Case {
    int failures;
    int code;
    int requests;
  } cases[] = {
      {0, CURLE_OK, 1},
      {2, CURLE_OK, 3},
      {3, CURLE_HTTP_RETURNED_ERROR, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    std::string path = "/voice" + std::to_string(c.failures) + ".amr";
    LoopbackHttp::Route route = LoopbackHttp::Body("#!AMR\n");
    // fail_first fails that many requests before serving the body. Two failures take three
    // requests to succeed; three use up all attempts and return the HTTP error.
    route.fail_first = c.failures;
    server_.Set(path, route);
    std::wstring file = folder_ / L"voice.amr";
    EXPECT_EQ(download::ToFileWithRetries(server_.Url(path), file), c.code);
    EXPECT_EQ(server_.Requests(path), c.requests);
    EXPECT_EQ(testing_support::Exists(file), c.code == CURLE_OK);
  }
}

TEST(DownloadNames, NameIsTheLastPartAndOnlyPlainNamesAreUsable) {
  struct Case {
    const wchar_t* address;
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"https://cdn.example/a/b/face.png", L"face.png", true},
      {L"https://cdn.example/sounds/ding.wav", L"ding.wav", true},
      {L"warning.png", L"warning.png", true},
      {L"", L"", false},
      {L"https://cdn.example/dir/", L"", false},
      {L"https://x/..", L"..", false},
      {L"https://x/..\\..\\talvo.exe", L"..\\..\\talvo.exe", false},
      {L"https://x/C:evil.png", L"C:evil.png", false},
      {L"https://x/a.png?size=40", L"a.png?size=40", false},
      {L"https://x/头像.jpg", L"头像.jpg", true},
  };
  // The name is everything after the last slash, query included. Names with backslashes, a drive
  // colon, a query, only dots, or no characters are not plain, while non-ASCII letters are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(download::NameFromAddress(c.address), c.name);
    EXPECT_EQ(download::IsPlainFileName(download::NameFromAddress(c.address)), c.plain);
  }
}

}  // namespace
