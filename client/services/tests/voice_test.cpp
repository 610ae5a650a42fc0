// Voice messages: AMR frame walking and decoding, and the voice job playing
// through the audio device (the test environment's null device) with its
// seconds counted on a clock the test holds.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "amr_fixture.h"
#include "services/amr_decoder.h"
#include "services/amr_frames.h"
#include "services/voice.h"
#include "services/voice_player.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

using testing_support::AmrTone;
using testing_support::LoopbackHttp;
using testing_support::TempFolder;

namespace {

// The AMR functions take byte pointers; this views a string's bytes without copying.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// ---- Frames and decoding ----

TEST(AmrFrames, WholeFramesAfterTheMagicCount) {
  const std::string tone = AmrTone(150);
  // One frame of every type 0 to 15 follows the magic. The header byte holds the type in bits 3 to
  // 6 and sets bit 2, then come as many filler bytes as PayloadBytes gives, none for types 9 to
  // 15.
  std::string mixed = "#!AMR\n";
  for (int type = 0; type < 16; ++type) {
    mixed += static_cast<char>(type << 3 | 4);
    mixed += std::string(amr::PayloadBytes(static_cast<uint8_t>(type << 3)), '\x55');
  }
  // A 12.2 kbit/s frame is one header byte plus 31 payload bytes, 32 in all. Cutting 10 bytes
  // leaves 22 of the last frame and cutting 31 leaves only its header, so both count 149 whole
  // frames.
  const struct {
    const char* what;
    std::string bytes;
    size_t frames;
  } cases[] = {
      {"150 frames of 12.2 kbit/s", tone, 150},
      {"last frame cut short", tone.substr(0, tone.size() - 10), 149},
      {"one byte of the last frame left", tone.substr(0, tone.size() - 31), 149},
      {"magic only", "#!AMR\n", 0},
      {"no magic", tone.substr(1), 0},
      {"wide-band magic", "#!AMR-WB\n" + tone.substr(6), 0},
      {"every frame type once", mixed, 16},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amr::CountFrames(Bytes(c.bytes), c.bytes.size()), c.frames) << c.what;
  }
  // Payload sizes by frame type. 0x84 adds bit 7 and bit 2 to the type, and the result must not
  // change.
  const size_t payload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  for (int type = 0; type < 16; ++type) {
    // Bits other than the type's (quality, padding) do not matter.
    EXPECT_EQ(amr::PayloadBytes(static_cast<uint8_t>(type << 3 | 0x84)), payload[type]) << type;
  }
}

// Each Write gets a fresh name (v1.amr, v2.amr, ...) in the test's folder, so a reopened decoder
// never reads a file written earlier in the same test.
class AmrDecoderTest : public testing::Test {
 protected:
  std::wstring Write(const std::string& bytes) {
    std::wstring path = folder_ / (L"v" + std::to_wstring(++files_) + L".amr");
    testing_support::WriteFileBytes(path, bytes);
    return path;
  }
  // Every frame decoded; the PCM.
  static std::string DecodeAll(AMRFileDecoder& decoder) {
    std::string pcm;
    // An invalid file yields empty PCM, since BeginDecode fails before any frame is read.
    if (!decoder.BeginDecode()) return pcm;
    std::string frame(decoder.FrameBytes(), '\0');
    while (!decoder.AtEnd()) pcm.append(frame.data(), decoder.DecodeFrame(frame.data()));
    decoder.EndDecode();
    return pcm;
  }
  TempFolder folder_;
  int files_ = 0;
};

// 150 frames of 20 ms make 3000 ms. At 8000 samples a second, mono, 16 bits, that is 16000 bytes a
// second: 48000 in all, 320 per frame.
TEST_F(AmrDecoderTest, A150FrameFileLastsThreeSecondsAndDecodesTo48000Bytes) {
  AMRFileDecoder decoder;
  ASSERT_TRUE(decoder.Open(Write(AmrTone(150))));
  EXPECT_TRUE(decoder.IsValid());
  EXPECT_EQ(decoder.DurationMs(), 3000u);
  EXPECT_EQ(decoder.TotalBytes(), 48000u);
  WAVEFORMATEX format = decoder.GetFormat();
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, 1);
  EXPECT_EQ(format.nSamplesPerSec, 8000u);
  EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(format.nBlockAlign, 2);
  EXPECT_EQ(format.wBitsPerSample, 16);
  std::string pcm = DecodeAll(decoder);
  ASSERT_EQ(pcm.size(), 48000u);
  // The tone comes back as sound, not silence.
  const short* samples = reinterpret_cast<const short*>(pcm.data());
  int loud = 0;
  // This checks samples 8000 to 23999, the last two seconds: more than 2000 of these 16000 must
  // exceed 2000 in magnitude.
  for (size_t i = 8000; i < pcm.size() / 2; ++i) loud += samples[i] > 2000 || samples[i] < -2000;
  EXPECT_GT(loud, 2000);
  // After the last frame DecodeFrame writes nothing and returns 0.
  EXPECT_EQ(decoder.DecodeFrame(pcm.data()), 0u) << "nothing after the end";
}

TEST_F(AmrDecoderTest, ReservedFrameTypesDecodeAsFramesWithoutData) {
  // Types 9 to 14 after speech decode like type 15 there: one header byte
  // each, 320 bytes of PCM each, continuing from the speech before.
  std::string reserved = AmrTone(10), no_data = AmrTone(10);
  // 10 speech frames, then six reserved headers (types 9 to 14) or six no-data headers, then 3
  // more speech frames without their magic. That is 19 frames: 380 ms and 19 × 320 = 6080 bytes.
  for (int type = 9; type < 15; ++type) {
    reserved += static_cast<char>(type << 3 | 4);
    no_data += static_cast<char>(15 << 3 | 4);
  }
  reserved += AmrTone(3).substr(6);
  no_data += AmrTone(3).substr(6);
  AMRFileDecoder decoder;
  ASSERT_TRUE(decoder.Open(Write(reserved)));
  EXPECT_EQ(decoder.DurationMs(), 19u * 20);
  const std::string pcm = DecodeAll(decoder);
  ASSERT_EQ(pcm.size(), 19u * 320);
  // The same decoder reopens on the other file; its PCM must equal the first one byte for byte.
  ASSERT_TRUE(decoder.Open(Write(no_data)));
  EXPECT_TRUE(DecodeAll(decoder) == pcm) << "the samples differ from those of frames without data";
}

TEST_F(AmrDecoderTest, FilesThatAreNoAmrStayInvalid) {
  const struct {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"text", "<html>not found</html>", true},
      {"cut magic", "#!AM", true},
      {"empty", "", false},
  };
  // Text and a cut magic still open but never become valid, while an empty file fails to open.
  // Either way, duration, size and BeginDecode report nothing.
  for (const auto& c : cases) {
    AMRFileDecoder decoder;
    EXPECT_EQ(decoder.Open(Write(c.bytes)), c.opens) << c.what;
    EXPECT_FALSE(decoder.IsValid()) << c.what;
    EXPECT_EQ(decoder.DurationMs(), 0u) << c.what;
    EXPECT_EQ(decoder.TotalBytes(), 0u) << c.what;
    EXPECT_FALSE(decoder.BeginDecode()) << c.what;
  }
  AMRFileDecoder decoder;
  ASSERT_TRUE(decoder.Open(Write(AmrTone(5))));
  // After a valid open, failing on a missing file must drop the earlier state.
  EXPECT_FALSE(decoder.Open(folder_ / L"missing.amr"));
  EXPECT_FALSE(decoder.IsValid()) << "a failed open forgets the file before";
}

// ---- The voice job ----

// The seconds of the jobs' counts: each wait is one tick. While the clock
// runs, ticks go by at once; while it is held, only the ticks given by Step.
class TestClock {
 public:
  // The wait is counted and WaitForWaits woken before blocking, so a wait counts as begun even
  // while held. While held, each passing wait uses up one step.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_ || steps_ > 0; });
    if (!running_) --steps_;
  }
  // Run(true) releases every blocked wait at once; steps left over stay unused while running.
  void Run(bool running) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = running;
    changed_.notify_all();
  }
  // One step lets exactly one held wait through, whichever comes first.
  void Step() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++steps_;
    changed_.notify_all();
  }
  // True once jobs have begun n waits in all (the first one: counting).
  bool WaitForWaits(int n = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waits_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Running by default, so jobs in tests that never hold the clock count their seconds at once.
  bool running_ = true;
  int steps_ = 0;
  int waits_ = 0;
};

// What the jobs and the audio device did, shared with the jobs' threads.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VoicePlayer::Event> events;
  size_t written = 0;
  std::vector<int> notices;  // the ticks each job had counted when it sent its notice

  size_t Count(VoicePlayer::Event e) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto x : events) n += x == e;
    return n;
  }
  template <typename F>
  bool WaitFor(F done, int seconds = 20) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(seconds), done);
  }
};

// Jobs outlive the call that starts them, so what they touch (record, clocks) is held through
// shared pointers copied into their callbacks.
class VoiceJobTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
  void SetUp() override {
    auto record = record_;
    // The observer captures its own copy of the shared record, so the record stays alive if the
    // observer outlasts this fixture.
    VoicePlayer::Instance().SetObserver([record](VoicePlayer::Event e, size_t bytes) {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->events.push_back(e);
      if (e == VoicePlayer::Event::kWrite) record->written += bytes;
      record->changed.notify_all();
    });
  }
  void TearDown() override {
    // Both clocks run freely, so any job held in a wait finishes its count and sends its notice.
    clock_->Run(true);
    other_clock_->Run(true);
    // Every job of the test has ended before the next test starts.
    EXPECT_TRUE(record_->WaitFor([&] { return static_cast<int>(record_->notices.size()) == plays_; }));
    // The player stops and the observer is removed, so no event of this test lands in the next
    // test's record.
    voice::Stop();
    VoicePlayer::Instance().SetObserver(nullptr);
  }

  // ticks belongs to one job: it counts that job's waits, and the notice records the count. Job
  // waits once per pass for i = 0 to seconds and sends the notice when i exceeds seconds. A 3000
  // ms file gives 4 ticks; an 800 ms file, with seconds 0, gives 1.
  void Play(const std::string& path, std::shared_ptr<TestClock> clock = nullptr) {
    ++plays_;
    voice::JobOptions options;
    options.cache_folder = cache_.path();
    auto record = record_;
    if (!clock) clock = clock_;
    auto ticks = std::make_shared<int>(0);
    options.wait_second = [clock, ticks] {
      ++*ticks;
      clock->Wait();
    };
    options.notice = [record, ticks] {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->notices.push_back(*ticks);
      record->changed.notify_all();
    };
    // Play stops a sound that is still counting before it returns; the job itself runs on another
    // thread.
    voice::Play(server_.Url(path), std::move(options));
  }
  bool WaitForNotices(size_t n) { return record_->WaitFor([&] { return record_->notices.size() >= n; }); }
  // Counts kClosed among all events so far, under the record's lock.
  bool WaitForClosed(size_t n) {
    return record_->WaitFor([&] {
      size_t closed = 0;
      for (auto e : record_->events) closed += e == VoicePlayer::Event::kClosed;
      return closed >= n;
    });
  }
  std::vector<VoicePlayer::Event> Events() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->events;
  }

  LoopbackHttp server_;
  TempFolder cache_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<TestClock> other_clock_ = std::make_shared<TestClock>();
  int plays_ = 0;
};

using Event = VoicePlayer::Event;

TEST_F(VoiceJobTest, AThreeSecondMessagePlaysWhollyAndNotifiesAfterFourSeconds) {
  server_.Set("/three.amr", LoopbackHttp::Body(AmrTone(150)));
  server_.Set("/short.amr", LoopbackHttp::Body(AmrTone(40)));
  Play("/three.amr");
  ASSERT_TRUE(WaitForNotices(1));
  ASSERT_TRUE(WaitForClosed(1)) << "the device closes once everything has played";
  // 3000 ms gives seconds = 3; waits at i = 0 to 3 make 4 ticks before the notice.
  EXPECT_EQ(record_->notices[0], 4) << "3000 ms: the notice after 3 + 1 seconds";
  EXPECT_EQ(record_->written, 48000u);
  EXPECT_EQ(Events().front(), Event::kOpened);
  EXPECT_EQ(Events().back(), Event::kClosed);

  Play("/short.amr");  // 800 ms
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_EQ(record_->notices[1], 1) << "shorter than a second: the notice after 1 second";
  ASSERT_TRUE(WaitForClosed(2));
  // 40 frames × 320 bytes add 12800.
  EXPECT_EQ(record_->written, 48000u + 40 * 320);
}

TEST_F(VoiceJobTest, TheSameAddressIsDownloadedOnce) {
  server_.Set("/once.amr", LoopbackHttp::Body(AmrTone(20)));
  Play("/once.amr");
  ASSERT_TRUE(WaitForNotices(1));
  ASSERT_TRUE(WaitForClosed(1));
  // The first job left the file in cache_, so the second job finds it and skips the download.
  Play("/once.amr");
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_EQ(server_.Requests("/once.amr"), 1);
  EXPECT_TRUE(testing_support::Exists(cache_ / voice::CacheName(server_.Url("/once.amr"))));
  ASSERT_TRUE(WaitForClosed(2));
  // 20 frames × 320 = 6400 bytes per play, 12800 in all.
  EXPECT_EQ(record_->written, 2u * 20 * 320) << "both plays were heard";
}

TEST_F(VoiceJobTest, ASecondPlayWhileCountingSilencesTheFirstAtOnce) {
  server_.Set("/first.amr", LoopbackHttp::Body(AmrTone(250)));
  server_.Set("/second.amr", LoopbackHttp::Body(AmrTone(50)));
  // The held clock keeps the first job in its first wait, with the phase at counting.
  clock_->Run(false);
  Play("/first.amr");
  ASSERT_TRUE(clock_->WaitForWaits());
  ASSERT_TRUE(record_->WaitFor([&] { return record_->written > 0; }));
  // The phase is counting, so Play marks it superseded and stops the player under the setup lock
  // before returning.
  Play("/second.amr");
  // Play returned: the first sound's device is already closed.
  std::vector<Event> events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event::kClosed);
  clock_->Run(true);
  // The first job's loop goes on after the stop, so its notice still follows once the clock runs.
  ASSERT_TRUE(WaitForNotices(2)) << "both jobs still send their notices";
  ASSERT_TRUE(WaitForClosed(2));
  EXPECT_EQ(record_->Count(Event::kOpened), 2u) << "the second message played";
}

TEST_F(VoiceJobTest, AnOlderJobLeavesThePhaseOfANewerOne) {
  server_.Set("/long.amr", LoopbackHttp::Body(AmrTone(250)));
  server_.Set("/short.amr", LoopbackHttp::Body(AmrTone(40)));
  clock_->Run(false);
  Play("/long.amr");
  ASSERT_TRUE(clock_->WaitForWaits(1));
  // 2 is the counting phase.
  EXPECT_EQ(voice::Phase(), 2);
  // The older job is counting, so this Play also stops its sound.
  Play("/short.amr", other_clock_);  // counts on a running clock
  ASSERT_TRUE(WaitForNotices(1));
  // 3 is the notice-sent phase, written by the newer job, whose generation is current.
  EXPECT_EQ(voice::Phase(), 3) << "the newer job has sent its notice";
  clock_->Step();  // one more second of the older job's count
  // Each wait follows the loop's SetPhaseIfCurrent, so a second wait shows the older job has
  // already tried to set the phase. Its generation is stale, so the phase is unchanged.
  ASSERT_TRUE(clock_->WaitForWaits(2));
  EXPECT_EQ(voice::Phase(), 3) << "the older job's count does not write the phase";
  clock_->Run(true);
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_EQ(voice::Phase(), 3);
}

TEST_F(VoiceJobTest, StopSilencesAtOnceAndTheNoticeStillFollows) {
  server_.Set("/long.amr", LoopbackHttp::Body(AmrTone(250)));
  clock_->Run(false);
  Play("/long.amr");
  ASSERT_TRUE(clock_->WaitForWaits());
  ASSERT_TRUE(record_->WaitFor([&] { return record_->written > 0; }));
  // Stop raises the generation, clears active and stops the player under the setup lock before
  // returning, so the close is already recorded.
  voice::Stop();
  EXPECT_EQ(Events().back(), Event::kClosed);
  EXPECT_FALSE(VoicePlayer::Instance().Busy());
  const size_t written = record_->written;
  clock_->Run(true);
  ASSERT_TRUE(WaitForNotices(1));
  // The job keeps counting after the stop, but no more data is written to the device.
  EXPECT_EQ(record_->written, written) << "nothing reached the device after the stop";
}

TEST_F(VoiceJobTest, FilesWithNothingToPlayEndTheJobAndTheNextPlayWorks) {
  std::string cut = AmrTone(30);
  // A 32-byte frame loses 12 bytes and keeps 20, so 29 whole frames play.
  cut.resize(cut.size() - 12);  // the last frame cut short: 29 frames play
  server_.Set("/text.amr", LoopbackHttp::Body("<html>this is no voice message</html>"));
  server_.Set("/magic.amr", LoopbackHttp::Body("#!AMR\n"));
  server_.Set("/missing.amr", LoopbackHttp::Status(404));
  server_.Set("/cut.amr", LoopbackHttp::Body(cut));
  // Text, the magic alone and a 404 each give nothing to play. The notice comes after 1 tick
  // because the counted length is under a second, and no device event occurs.
  for (const char* path : {"/text.amr", "/magic.amr", "/missing.amr"}) {
    Play(path);
    ASSERT_TRUE(WaitForNotices(plays_)) << path;
    EXPECT_EQ(record_->notices.back(), 1) << path;
    EXPECT_TRUE(Events().empty()) << path << ": nothing reached the device";
  }
  // The job asks for three attempts, and the 404 leaves no cache file behind.
  EXPECT_EQ(server_.Requests("/missing.amr"), 3) << "three attempts";
  EXPECT_FALSE(testing_support::Exists(cache_ / voice::CacheName(server_.Url("/missing.amr"))));
  Play("/cut.amr");
  ASSERT_TRUE(WaitForNotices(plays_));
  ASSERT_TRUE(WaitForClosed(1));
  // 29 × 320 = 9280 bytes reach the device.
  EXPECT_EQ(record_->written, 29u * 320);
}

}  // namespace
