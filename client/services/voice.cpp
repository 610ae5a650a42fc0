#include "services/voice.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "services/download.h"
#include "services/voice_player.h"

namespace voice {
namespace {

// How long a job waits for the first decoded data at most; decoding ends
// well before, also for files that hold nothing to play.
constexpr DWORD kFirstDataMs = 5000;

// The voice state, shared by the dispatcher and the jobs. Each play or stop
// request starts a new generation; only the job of the current generation
// may start a sound or write the phase, so an older job never overrides
// what a newer request set.
struct State {
  enum Phase { kIdle = 0, kCounting = 2, kNoticeSent = 3, kSuperseded = 4 };
  std::mutex lock;
  int active = 0;  // 2 while a playback started by a job is current
  int phase = kIdle;
  unsigned generation = 0;
};

State& Voice() {
  static State* state = new State();  // jobs may outlive static destruction
  return *state;
}

// Serialises the setting up of a playback (and its stopping) between jobs
// and the UI thread.
std::mutex& SetupLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// At exit the sound stops and the device closes before the process ends.
struct TearDown {
  std::atomic<bool> used{false};
  ~TearDown() {
    if (used) VoicePlayer::Instance().Stop();
  }
} tear_down;

bool IsCurrent(unsigned generation) {
  std::lock_guard<std::mutex> lock(Voice().lock);
  return Voice().generation == generation;
}

void SetPhaseIfCurrent(unsigned generation, int phase) {
  std::lock_guard<std::mutex> lock(Voice().lock);
  if (Voice().generation == generation) Voice().phase = phase;
}

// Starts the sound of path unless a newer request came meanwhile. Returns
// the file's nominal length (0 when nothing plays).
uint32_t StartSound(const std::wstring& path, unsigned generation) {
  std::lock_guard<std::mutex> setup(SetupLock());
  if (!IsCurrent(generation)) return 0;
  VoicePlayer& player = VoicePlayer::Instance();
  tear_down.used = true;
  bool stop;
  {
    std::lock_guard<std::mutex> lock(Voice().lock);
    stop = Voice().active != 0;
    Voice().active = 0;
  }
  if (stop || player.Busy()) player.Stop();
  uint32_t duration = 0;
  if (!player.Load(path, &duration)) {
    CLog::OutPutInfo("voice: not a playable AMR file " + text::WideToUtf8(path));
    return duration;
  }
  player.StartDecoding();
  player.StartOutput();
  player.WaitForData(kFirstDataMs);
  std::lock_guard<std::mutex> lock(Voice().lock);
  Voice().active = 2;
  return duration;
}

void Job(std::string address, JobOptions options, unsigned generation) {
  std::wstring folder = options.cache_folder.empty() ? paths::TempFolder() : options.cache_folder;
  if (folder.back() != L'\\') folder += L'\\';
  paths::CreateFolder(folder);
  const std::wstring path = folder + CacheName(address);
  CLog::OutPutInfo("wechat audio start");
  if (!paths::FileExists(path)) {
    download::CacheOptions fetch;
    fetch.attempts = 3;
    download::ToCacheFile(address, path, fetch);
    CLog::OutPutInfo("download success");
  }
  const uint32_t duration = StartSound(path, generation);
  const uint32_t seconds = duration / 1000;
  char hex[16];
  snprintf(hex, sizeof hex, "%x", seconds);
  CLog::OutPutInfo(std::string("voice seconds ") + hex);
  // The notice goes out seconds + 1 seconds after the sound started,
  // whether or not it was stopped or superseded meanwhile.
  for (uint32_t i = 0;; ++i) {
    SetPhaseIfCurrent(generation, State::kCounting);
    if (i > seconds) {
      SetPhaseIfCurrent(generation, State::kNoticeSent);
      if (options.notice) options.notice();
      return;
    }
    if (options.wait_second) {
      options.wait_second();
    } else {
      Sleep(1000);
    }
  }
}

struct JobArgs {
  std::string address;
  JobOptions options;
  unsigned generation;
};

void CALLBACK RunJob(PTP_CALLBACK_INSTANCE instance, void* context) {
  CallbackMayRunLong(instance);  // it counts seconds
  std::unique_ptr<JobArgs> job(static_cast<JobArgs*>(context));
  Job(std::move(job->address), std::move(job->options), job->generation);
}

}  // namespace

std::wstring CacheName(const std::string& address) { return text::Utf8ToWide(bridge::DownloadKey(address)) + L".amr"; }

int Phase() {
  std::lock_guard<std::mutex> lock(Voice().lock);
  return Voice().phase;
}

void Play(const std::string& address, JobOptions options) {
  unsigned generation;
  bool stop;
  {
    std::lock_guard<std::mutex> lock(Voice().lock);
    generation = ++Voice().generation;
    stop = Voice().phase == State::kCounting;
    if (stop) {
      Voice().phase = State::kSuperseded;
      Voice().active = 0;
    }
  }
  if (stop) {
    std::lock_guard<std::mutex> setup(SetupLock());
    VoicePlayer::Instance().Stop();
  }
  // On the system's thread pool: its threads are ready, a new one would
  // delay the sound.
  auto job = std::make_unique<JobArgs>(JobArgs{address, std::move(options), generation});
  if (TrySubmitThreadpoolCallback(&RunJob, job.get(), nullptr)) {
    job.release();  // the job frees it
  } else {
    std::thread(Job, std::move(job->address), std::move(job->options), generation).detach();
  }
}

void Stop() {
  {
    std::lock_guard<std::mutex> lock(Voice().lock);
    ++Voice().generation;
    Voice().active = 0;
  }
  std::lock_guard<std::mutex> setup(SetupLock());
  VoicePlayer::Instance().Stop();
}

}  // namespace voice
