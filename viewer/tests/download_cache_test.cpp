// The download cache: file names, the four workers, status checks and the
// renaming of general pictures by their first bytes.
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <vector>

#include "download_cache.h"
#include "media_types.h"
#include "test_support.h"
#include "util.h"

namespace pictra {
namespace {

using testing_support::LoopbackHttp;

// WM_APP + 1 lies in the range kept for an application's own messages.
constexpr UINT kDone = WM_APP + 1;

// A message-only window that records the wParam of every kDone it receives.
class DoneListener {
 public:
  DoneListener() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &DoneListener::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PictraTestDoneListener";
    RegisterClassW(&wc);
    // A message-only window is never shown, but it still receives posted messages while the test
    // thread pumps.
    window_ = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Stores the object so that the static Proc can reach `received`.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~DoneListener() { DestroyWindow(window_); }
  HWND window() const { return window_; }
  std::vector<WPARAM> received;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kDone) {
      reinterpret_cast<DoneListener*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->received.push_back(wp);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  HWND window_;
};

TEST(DownloadCacheNames, FileIsNamedByDigestAndExtension) {
  test::TempFolder folder;
  const std::wstring& base = folder.path();
  DownloadCache cache(base);
  // A URL ending in vorbexinnerflag=.jpg gets the digest name with that extension.
  EXPECT_EQ(cache.CachePath(L"http://pics.example/p?id=7&vorbexinnerflag=.jpg"),
            base + L"\\84faab94795bfd53ab72f37d3fd7b646.jpg");
  // Without the marker, the extension is general_picture.
  EXPECT_EQ(cache.CachePath(L"httpx"), base + L"\\8fc910640414197ba650d6f9e124c7fd.general_picture");

  // A general picture already on disk under a known extension is found again.
  folder.Write(L"0cb8dbe76dbc89ea5a168e3dd4cc8b2a.gif", "GIF89a");
  EXPECT_EQ(cache.CachePath(L"http://pics.example/p?id=7&vorbexinnerflag=.general_picture"),
            base + L"\\0cb8dbe76dbc89ea5a168e3dd4cc8b2a.gif");
}

// SniffPictureType looks only at the first bytes. Heads that match no known signature, or are too
// short, or are empty, give kTypeUnknown.
TEST(DownloadCacheNames, SignaturesNameTheKind) {
  struct Case {
    std::string head;
    int kind;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", kTypeJpg}, {"BM6\x00", kTypeBmp},      {"\x89PNG\r\n", kTypePng},
      {"GIF89a", kTypeGif},           {"\xFF\x4D", kTypeUnknown}, {"\x42\x50\x4E\x47", kTypeUnknown},
      {"B", kTypeUnknown},            {"", kTypeUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffPictureType(c.head), c.kind) << c.head;
}

TEST(DownloadCacheWorkers, GeneralPictureIsFetchedOnceAndRenamedBySignature) {
  test::TempFolder folder;
  LoopbackHttp server;
  const std::string png = test::MakePicture(8, 6, L"image/png");
  server.Set("/img?id=1", LoopbackHttp::Body(png));
  DoneListener listener;
  DownloadCache cache(folder.path());
  cache.SetNotify(listener.window(), kDone);
  cache.StartWorkers();

  // kTypeMarker plus an extension marks the kind, as in the names test.
  const std::wstring entry = server.WideUrl("/img?id=1") + kTypeMarker + L"general_picture";
  EXPECT_EQ(ExtensionOf(cache.CachePath(entry)), L"general_picture");
  cache.Queue(entry);
  // PumpUntil runs the message loop, so the worker's posted kDone reaches the listener.
  ASSERT_TRUE(test::PumpUntil([&] { return !listener.received.empty(); }));
  // A wParam of 1 reports a successful fetch; the failing test below sees 0.
  EXPECT_EQ(listener.received[0], 1u);

  std::wstring path = cache.CachePath(entry);
  // The general picture is renamed by its PNG signature.
  EXPECT_EQ(ExtensionOf(path), L"png");
  EXPECT_EQ(test::ReadFileBytes(path), png);
  EXPECT_FALSE(FileExists(path.substr(0, path.rfind(L'.')) + L".general_picture"));
  // A success leaves no counted attempts.
  EXPECT_EQ(cache.AttemptCount(entry), 0);
  Sleep(600);  // the idle workers poll again; nothing is fetched twice
  EXPECT_EQ(server.Requests("/img?id=1"), 1);

  // A fresh cache (the next start of the viewer) finds the renamed file.
  DownloadCache again(folder.path());
  EXPECT_EQ(again.CachePath(entry), path);
}

TEST(DownloadCacheWorkers, FailingServerGetsFourAttemptsAndLeavesNoFile) {
  test::TempFolder folder;
  LoopbackHttp server;  // every path answers 404 with an HTML page
  DoneListener listener;
  DownloadCache cache(folder.path());
  cache.SetNotify(listener.window(), kDone);
  cache.StartWorkers();

  const std::wstring entry = server.WideUrl("/missing.jpg");
  cache.Queue(entry);
  // A failing entry posts 0, and two such messages arrive by the time four attempts are made.
  ASSERT_TRUE(test::PumpUntil([&] { return listener.received.size() >= 2; }));
  Sleep(600);
  // One more pump delivers any late message before the exact comparison.
  test::PumpUntil([] { return true; });
  EXPECT_EQ(listener.received, (std::vector<WPARAM>{0, 0}));
  EXPECT_EQ(server.Requests("/missing.jpg"), 4);
  EXPECT_EQ(cache.AttemptCount(entry), 4);
  EXPECT_FALSE(FileExists(cache.CachePath(entry)));

  // Queued anew, it is fetched again.
  cache.Queue(entry);
  ASSERT_TRUE(test::PumpUntil([&] { return listener.received.size() >= 4; }));
  EXPECT_EQ(server.Requests("/missing.jpg"), 8);
}

TEST(DownloadCacheWorkers, ServerErrorAndRefusedConnectionAreFailures) {
  test::TempFolder folder;
  LoopbackHttp server;
  // A body that starts like a PNG does not help. A 500 status still fails, and no file is kept.
  LoopbackHttp::Route error_page = LoopbackHttp::Body("\x89PNG fake error page", "image/png");
  error_page.status = 500;
  server.Set("/boom.png", error_page);
  EXPECT_FALSE(DownloadCache::Fetch(server.WideUrl("/boom.png"), folder / L"a.png"));
  EXPECT_FALSE(FileExists(folder / L"a.png"));
  server.Set("/ok.png", LoopbackHttp::Body("\x89PNG", "image/png"));
  EXPECT_TRUE(DownloadCache::Fetch(server.WideUrl("/ok.png"), folder / L"b.png"));
  EXPECT_EQ(test::ReadFileBytes(folder / L"b.png"), "\x89PNG");
  // Nothing listens on port 1 of the loopback address, so the connection is refused and Fetch
  // returns false.
  EXPECT_FALSE(DownloadCache::Fetch(L"http://127.0.0.1:1/none.png", folder / L"c.png"));
  EXPECT_FALSE(FileExists(folder / L"c.png"));
}

}  // namespace
}  // namespace pictra
