// The channel between the processes, both ends in this process: frames of
// every size keep order and content, and a sender never waits on a reader
// that does not read.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/channel.h"
#include "src/wire.h"

namespace {

using cef_impl::Channel;
using cef_impl::FrameSplitter;

struct Ends {
  std::unique_ptr<Channel> browser, render;
  HANDLE render_process = nullptr;  // stands for the render process: set = it ended
  ~Ends() {
    browser.reset();
    render.reset();
    if (render_process) CloseHandle(render_process);
  }
};

// The render end opens its own copies of the handles, as a child would.
void Connect(Ends* ends) {
  ends->browser = Channel::Create(nullptr);
  ASSERT_TRUE(ends->browser);
  std::wstring value;
  for (HANDLE h : ends->browser->ChildHandles()) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    value += std::to_wstring(reinterpret_cast<uintptr_t>(copy)) + L",";
  }
  ends->render = Channel::Open(value + L"0");
  ASSERT_TRUE(ends->render);
  ends->render_process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ends->browser->ChildStarted(ends->render_process);
}

std::string Frame(const std::string& payload) {
  cef_impl::WireWriter out(cef_impl::FrameKind::kEngine);
  out.Bytes(payload);
  return out.Finish();
}

std::string Payload(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
  return s;
}

TEST(Channel, FramesOfEverySizeArriveWholeAndInOrder) {
  Ends ends;
  ASSERT_NO_FATAL_FAILURE(Connect(&ends));
  // Sizes around the ring's size and far past it, mixed with tiny ones, so
  // that frames wrap around the ring's end and wait in the sender's queue.
  const size_t sizes[] = {1, 5, 4000, 262139, 262144, 262145, 3, 700000, 17, 131072, 131073, 2 << 20, 9, 60000};
  std::vector<std::string> sent;
  for (int round = 0; round < 6; ++round) {
    for (size_t size : sizes) sent.push_back(Payload(size, static_cast<int>(sent.size())));
  }

  std::vector<std::string> got;
  int stalls = 0;
  std::thread reader([&] {
    FrameSplitter splitter;
    std::string body;
    while (got.size() < sent.size() && !splitter.broken()) {
      ends.render->Read(&splitter);
      while (splitter.Next(&body)) {
        cef_impl::WireReader in(body.data(), body.size());
        in.U8();
        got.push_back(in.Bytes());
      }
      if (got.size() == sent.size()) break;
      // A lost wake-up would leave this wait to its safety net.
      if (ends.render->PrepareToSleep() && WaitForSingleObject(ends.render->wake_event(), 10000) == WAIT_TIMEOUT) {
        ++stalls;
      }
    }
  });
  for (const std::string& payload : sent) EXPECT_TRUE(ends.browser->Send(Frame(payload)));
  reader.join();
  EXPECT_EQ(stalls, 0);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(got[i] == sent[i]) << "frame " << i << " changed";
}

TEST(Channel, ASenderNeverWaitsForAReaderThatDoesNotRead) {
  enum class Leaves { kProcessEnds, kReaderCloses, kNever };
  for (Leaves leaves : {Leaves::kProcessEnds, Leaves::kReaderCloses, Leaves::kNever}) {
    SCOPED_TRACE(static_cast<int>(leaves));
    Ends ends;
    ASSERT_NO_FATAL_FAILURE(Connect(&ends));
    // Four times what the ring holds: most of it waits in the queue.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ends.browser->Send(Frame(Payload(256 * 1024, i))));
    switch (leaves) {
      case Leaves::kProcessEnds:
        SetEvent(ends.render_process);
        ends.browser->Close(INFINITE);  // returns: the process is in the wait
        break;
      case Leaves::kReaderCloses:
        ends.render->Close(0);
        ends.browser->Close(INFINITE);  // returns: the reader said it is gone
        EXPECT_FALSE(ends.browser->Send(Frame("late")));
        break;
      case Leaves::kNever:
        ends.browser->Close(50);  // gives up what the reader never took
        break;
    }
    EXPECT_FALSE(ends.browser->Send(Frame("after close")));
    // The reader still finds what fit, then the end.
    FrameSplitter splitter;
    ends.render->Read(&splitter);
    EXPECT_TRUE(ends.render->Ended());
  }
}

}  // namespace
