// The engine outlives its Chromium: killed, hung or ending again and again,
// Chromium is started anew and every browser gets its page back, with the
// client told as of a crashed render process; a crashed page of one browser
// is reloaded alone. Real Chromium, pages on loopback servers; every process
// is signalled by its own id.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cef_testing/test_app.h"
#include "chromium/browser/chromium_engine.h"
#include "chromium/chromium_process.h"
#include "engine_fixture.h"
#include "http_server.h"
#include "include/cef_browser.h"
#include "test_chromium.h"

namespace chromium_test {
namespace {

// A page that tells the test which load of it this is, through a native
// call of the extension (its answer "ok" shows the render half is there),
// over a blue block that its painted frames show.
HttpResponse CountedPage(const std::string& name, int load, const std::string& extra = "") {
  return Page("<div style='width:100%;height:500px;background:#2050d0'></div><script>" + extra +
              "window.onload = function () { test.report('" + name + " loaded " + std::to_string(load) +
              " ' + test.echo('ok')); };</script>");
}

// A loopback site whose page at `path` is a counted page named `name`;
// `first_script` runs in its first load only.
class CountedSite {
 public:
  CountedSite(std::string name, std::string path, std::string first_script = "")
      : name_(std::move(name)), path_(std::move(path)), first_script_(std::move(first_script)),
        server_([this](const HttpRequest& r) {
          if (r.path != path_) return Page("");
          int load = ++loads;
          return CountedPage(name_, load, load == 1 ? first_script_ : "");
        }) {}
  std::string Url() { return server_.Url(path_); }
  int port() { return server_.port(); }
  const std::string& path() const { return path_; }
  // What the page reports at its nth load.
  std::string Loaded(int n) const { return "report " + name_ + " loaded " + std::to_string(n) + " ok"; }

  std::atomic<int> loads{0};

 private:
  const std::string name_, path_, first_script_;
  HttpServer server_;
};

bool Blue(const chromium::Bitmap& b) {
  if (b.width < 10 || b.height < 10) return false;
  uint32_t p = b.pixels[(b.height / 4) * b.width + b.width / 2];
  int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
  return blue > 160 && red < 80 && green < 120;
}

// What the engine wrote into the debug log since the test began.
class LogTail {
 public:
  LogTail() : start_(Read().size()) {}
  std::string Text() const {
    std::string all = Read();
    return all.size() > start_ ? all.substr(start_) : std::string();
  }
  size_t Count(const std::string& line) const {
    std::string text = Text();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

 private:
  static std::string Read() {
    std::string text;
    if (FILE* f = _wfopen(cef_testing::LogFile().c_str(), L"rb")) {
      char buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      fclose(f);
    }
    return text;
  }
  size_t start_;
};

// CPU time (clock ticks) the Unix process has used, -1 when it is gone.
long long CpuTicks(unsigned pid) {
  std::wstring path = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\stat";
  FILE* f = _wfopen(path.c_str(), L"r");
  if (!f) return -1;
  char stat[1024] = {};
  fread(stat, 1, sizeof stat - 1, f);
  fclose(f);
  const char* rest = strrchr(stat, ')');
  if (!rest) return -1;
  // After the name: state, then fields 4..; utime and stime are fields 14 and 15.
  long long utime = 0, stime = 0;
  if (sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2) return -1;
  return utime + stime;
}

class RecoveryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_ = chromium::ChromiumBrowserEngine::Current();
    client_->reload_on_crash = true;
  }
  void TearDown() override {
    if (second_client_ && second_client_->browser) {
      second_client_->browser->GetHost()->CloseBrowser(true);
      PumpUntil([this] { return second_client_->closed; }, 10000);
    }
    if (second_parent_) DestroyWindow(second_parent_);
    EngineTest::TearDown();
  }

  // A second browser in a window of its own.
  void OpenSecond(const std::string& url) {
    second_parent_ = CreateWindowExW(0, L"ChromiumEngineTestParent", L"second", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                     40, 40, 500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    second_client_ = new TestClient();
    second_client_->reload_on_crash = true;
    RECT rect;
    GetClientRect(second_parent_, &rect);
    CefWindowInfo info;
    info.SetAsChild(second_parent_, rect);
    cef_engine::TrustOrigin(CefString(url).ToWString());
    CefBrowserHost::CreateBrowser(info, second_client_.get(), url, CefBrowserSettings(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return second_client_->browser != nullptr; }, 60000));
  }

  // The site's page open in the first browser, loaded once.
  void OpenLoaded(CountedSite& site) {
    Open(site.Url());
    ASSERT_TRUE(Reported(client_.get(), site.Loaded(1)));
  }

  bool Reported(TestClient* client, const std::string& text, DWORD timeout_ms = 60000) {
    return PumpUntil(
        [&] {
          for (auto& r : client->reports)
            if (r == text) return true;
          return false;
        },
        timeout_ms);
  }

  unsigned ChromiumPid() { return ChromiumPidIn(engine_->profile()); }

  // Waits for the watchdog of a new Chromium (other than `before`) to name it.
  unsigned NextChromium(unsigned before) {
    unsigned pid = 0;
    PumpUntil([&] { return (pid = ChromiumPid()) != 0 && pid != before; }, 90000);
    return pid == before ? 0 : pid;
  }

  chromium::ChromiumBrowserEngine* engine_ = nullptr;
  HWND second_parent_ = nullptr;
  CefRefPtr<TestClient> second_client_;
};

TEST_F(RecoveryTest, KilledChromiumComesBackWithEveryPageWhereItWas) {
  ASSERT_NE(engine_, nullptr);
  LogTail log;
  std::atomic<int> loads_a{0}, loads_b{0};
  std::mutex cookies_lock;
  std::vector<std::string> cookies;  // the Cookie header of each load of the console
  HttpServer a([&](const HttpRequest& r) {
    if (r.path != "/console") return Page("");
    auto cookie = r.headers.find("cookie");
    {
      std::lock_guard<std::mutex> hold(cookies_lock);
      cookies.push_back(cookie == r.headers.end() ? "" : cookie->second);
    }
    HttpResponse page = CountedPage("a", ++loads_a);
    if (loads_a == 1) {
      // The log-in: a session cookie and a lasting one.
      page.headers.push_back({"Set-Cookie", "session=s1; Path=/; HttpOnly"});
      page.headers.push_back({"Set-Cookie", "remember=r1; Path=/; Max-Age=3600"});
    }
    return page;
  });
  HttpServer b([&](const HttpRequest& r) {
    if (r.path != "/other") return Page("");
    return CountedPage("b", ++loads_b);
  });
  Open(a.Url("/console"));
  ASSERT_TRUE(Reported(client_.get(), "report a loaded 1 ok"));
  OpenSecond(b.Url("/other"));
  ASSERT_TRUE(Reported(second_client_.get(), "report b loaded 1 ok"));
  std::atomic<int> blue_frames{0};
  engine_->SetPaintedHook(client_->browser->GetIdentifier(), [&](const chromium::Bitmap& bitmap) {
    if (Blue(bitmap)) ++blue_frames;
  });

  unsigned pid = ChromiumPid();
  ASSERT_NE(pid, 0u);
  ASSERT_TRUE(SignalProcess(pid, "KILL"));
  ASSERT_TRUE(ProcessGone(pid, 10000));
  blue_frames = 0;

  // Each browser hears of it as of a crashed render process, and its page
  // comes back at its address in a new Chromium, native calls and painting too.
  ASSERT_TRUE(WaitFor("terminated", 30000));
  ASSERT_TRUE(PumpUntil([&] { return second_client_->Has("terminated"); }, 30000));
  ASSERT_TRUE(Reported(client_.get(), "report a loaded 2 ok"));
  ASSERT_TRUE(Reported(second_client_.get(), "report b loaded 2 ok"));
  EXPECT_TRUE(PumpUntil([&] { return blue_frames > 0; }, 30000)) << "the page was not painted again";
  unsigned now = ChromiumPid();
  EXPECT_NE(now, 0u);
  EXPECT_NE(now, pid);
  EXPECT_EQ(log.Count("the DevTools connection ended (1 in a row); starting it again now"), 1u) << log.Text();
  // The client's reload of the crashed browser is the load of the page made again, not one more.
  PumpFor(1500);
  EXPECT_EQ(loads_a, 2);
  EXPECT_EQ(loads_b, 2);
  // The log-in survived: the page made again came with both cookies.
  std::lock_guard<std::mutex> hold(cookies_lock);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_NE(cookies[1].find("session=s1"), std::string::npos) << cookies[1];
  EXPECT_NE(cookies[1].find("remember=r1"), std::string::npos) << cookies[1];
}

// A blank page is made ahead for the next browser of a request context; one
// made by a Chromium that went is never given to a browser: the page made
// again after the restart and a browser opened later both work, the later
// one from a page made ahead by the new Chromium.
TEST_F(RecoveryTest, BrowsersAfterARestartNeverStartFromAPageOfTheChromiumThatWent) {
  ASSERT_NE(engine_, nullptr);
  engine_->ForgetDeaths();
  const std::string made = "a blank page made ahead", taken = "starts from the page made ahead";
  CountedSite a("a", "/console"), b("b", "/page");
  LogTail before;
  ASSERT_NO_FATAL_FAILURE(OpenLoaded(a));
  ASSERT_TRUE(PumpUntil([&] { return before.Count(made) >= 1; }, 30000)) << "no page was made ahead";

  unsigned pid = ChromiumPid();
  ASSERT_NE(pid, 0u);
  LogTail after;
  ASSERT_TRUE(SignalProcess(pid, "KILL"));
  ASSERT_TRUE(ProcessGone(pid, 10000));
  ASSERT_TRUE(Reported(client_.get(), "report a loaded 2 ok"));
  // The new Chromium makes a page ahead once the page made again has loaded;
  // the next browser starts from that one.
  ASSERT_TRUE(PumpUntil([&] { return after.Count(made) >= 1; }, 30000)) << after.Text();
  OpenSecond(b.Url());
  ASSERT_TRUE(Reported(second_client_.get(), "report b loaded 1 ok"));
  std::string log = after.Text();
  size_t first_made = log.find(made), first_taken = log.find(taken);
  ASSERT_NE(first_taken, std::string::npos) << log;
  EXPECT_LT(first_made, first_taken) << "a browser started from a page of the Chromium that went\n" << log;
  // It paints too.
  std::atomic<int> blue_frames{0};
  engine_->SetPaintedHook(second_client_->browser->GetIdentifier(), [&](const chromium::Bitmap& bitmap) {
    if (Blue(bitmap)) ++blue_frames;
  });
  second_client_->browser->GetMainFrame()->ExecuteJavaScript("document.body.style.background = '#fafafa'", "", 0);
  EXPECT_TRUE(PumpUntil([&] { return blue_frames > 0; }, 30000)) << "the page was not painted";
  EXPECT_EQ(a.loads, 2);
}

// The connection to Chromium breaking (here its watchdog killed, which
// leaves Chromium itself running without it) is recovered from the same way,
// and the Chromium left behind is ended.
TEST_F(RecoveryTest, BrokenConnectionIsRecoveredFromAsChromiumEnding) {
  ASSERT_NE(engine_, nullptr);
  engine_->ForgetDeaths();
  LogTail log;
  CountedSite a("a", "/console");
  ASSERT_NO_FATAL_FAILURE(OpenLoaded(a));
  unsigned chromium = ChromiumPid();
  std::vector<unsigned> watchdogs = ProcessesWith(chromium::UnixPath(engine_->profile()) + "/watchdog.pl");
  ASSERT_EQ(watchdogs.size(), 1u);
  ASSERT_TRUE(SignalProcess(watchdogs[0], "KILL"));

  ASSERT_TRUE(WaitFor("terminated", 30000));
  ASSERT_TRUE(Reported(client_.get(), "report a loaded 2 ok"));
  EXPECT_EQ(log.Count("the DevTools connection ended (1 in a row)"), 1u) << log.Text();
  EXPECT_TRUE(ProcessGone(chromium, 15000)) << "the Chromium of the killed watchdog was left";
  EXPECT_TRUE(ProcessGone(watchdogs[0], 5000));
  EXPECT_NE(ChromiumPid(), chromium);
}

TEST_F(RecoveryTest, KilledRendererReloadsItsPageAlone) {
  ASSERT_NE(engine_, nullptr);
  CountedSite a("a", "/a");
  // The other page's first document keeps its render process busy, so that
  // the test finds that process among Chromium's by the time it uses.
  CountedSite b("b", "/b", "var end = Date.now() + 20000; while (Date.now() < end) {}");
  ASSERT_NO_FATAL_FAILURE(OpenLoaded(a));
  // Another site (localhost, not 127.0.0.1): a render process of its own.
  OpenSecond("http://localhost:" + std::to_string(b.port()) + b.path());
  ASSERT_TRUE(PumpUntil([&] { return b.loads == 1; }, 60000));

  std::string profile = "--user-data-dir=" + chromium::UnixPath(engine_->profile());
  unsigned busy = 0;
  long long most = 0;
  std::map<unsigned, long long> before;
  PumpFor(1000);
  std::vector<unsigned> ours = ProcessesWith(profile);
  for (unsigned pid : ProcessesWith("--type=renderer"))
    if (std::find(ours.begin(), ours.end(), pid) != ours.end()) before[pid] = CpuTicks(pid);
  PumpFor(2000);
  for (auto& p : before) {
    long long used = CpuTicks(p.first) - p.second;
    if (used > most) {
      most = used;
      busy = p.first;
    }
  }
  ASSERT_NE(busy, 0u) << "no busy render process among " << before.size();
  ASSERT_TRUE(SignalProcess(busy, "KILL"));
  ASSERT_TRUE(ProcessGone(busy, 10000));

  ASSERT_TRUE(PumpUntil([&] { return second_client_->Has("terminated"); }, 30000));
  ASSERT_TRUE(Reported(second_client_.get(), "report b loaded 2 ok"));
  PumpFor(1000);
  EXPECT_FALSE(client_->Has("terminated"));
  EXPECT_EQ(a.loads, 1) << "the other browser's page was loaded again";
  // Chromium itself went on: its pages were not made again.
  EXPECT_EQ(b.loads, 2);
}

TEST_F(RecoveryTest, StoppedChromiumIsEndedAndReplaced) {
  ASSERT_NE(engine_, nullptr);
  engine_->ForgetDeaths();
  LogTail log;
  CountedSite a("a", "/console");
  ASSERT_NO_FATAL_FAILURE(OpenLoaded(a));
  unsigned pid = ChromiumPid();
  ASSERT_NE(pid, 0u);
  ASSERT_TRUE(SignalProcess(pid, "STOP"));

  ASSERT_TRUE(WaitFor("terminated", 60000));
  ASSERT_TRUE(Reported(client_.get(), "report a loaded 2 ok"));
  EXPECT_EQ(log.Count("chromium hangs (1 in a row)"), 1u) << log.Text();
  // The stopped one was ended, not left behind.
  EXPECT_TRUE(ProcessGone(pid, 15000));
  EXPECT_NE(ChromiumPid(), pid);
}

TEST_F(RecoveryTest, ChromiumThatKeepsEndingIsStartedLaterAndLater) {
  ASSERT_NE(engine_, nullptr);
  engine_->ForgetDeaths();
  LogTail log;
  CountedSite a("a", "/console");
  ASSERT_NO_FATAL_FAILURE(OpenLoaded(a));

  unsigned pid = ChromiumPid();
  for (int death = 1; death <= 5; ++death) {
    ASSERT_NE(pid, 0u) << "no Chromium before death " << death;
    ASSERT_TRUE(SignalProcess(pid, "KILL"));
    ASSERT_TRUE(ProcessGone(pid, 10000));
    if (death < 5) pid = NextChromium(pid);
  }
  // Each start waits longer than the one before.
  const char* waits[] = {"(1 in a row); starting it again now", "(2 in a row); starting it again in 1000 ms",
                         "(3 in a row); starting it again in 2000 ms", "(4 in a row); starting it again in 4000 ms",
                         "(5 in a row); starting it again in 8000 ms"};
  for (const char* wait : waits)
    EXPECT_TRUE(PumpUntil([&] { return log.Count(wait) == 1; }, 20000)) << wait << "\n" << log.Text();
  // After the last wait it comes back, and stays: no more starts.
  int loads_before = a.loads;
  ASSERT_TRUE(PumpUntil(
      [&] {
        return a.loads > loads_before && !client_->reports.empty() && client_->reports.back() == a.Loaded(a.loads);
      },
      60000));
  PumpFor(3000);
  EXPECT_EQ(log.Count("starting it again"), 5u) << log.Text();
}

}  // namespace
}  // namespace chromium_test
