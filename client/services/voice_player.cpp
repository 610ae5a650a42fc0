#include "services/voice_player.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/log.h"

class VoicePlayer::Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~Lock() { LeaveCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

namespace {

// How often the output thread looks for free buffers and new data.
constexpr DWORD kPassMs = 10;

}  // namespace

VoicePlayer& VoicePlayer::Instance() {
  // Never destroyed: a voice job may still be running while the process ends.
  static VoicePlayer* player = new VoicePlayer();
  return *player;
}

VoicePlayer::VoicePlayer() {
  InitializeCriticalSection(&lock_);
  data_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  decode_work_ = CreateThreadpoolWork(&RunDecode, this, nullptr);
  output_work_ = CreateThreadpoolWork(&RunOutput, this, nullptr);
  void* block = calloc(1, kHeaders * sizeof(WAVEHDR) + kHeaders * kBufferBytes);
  headers_ = static_cast<WAVEHDR*>(block);
  if (headers_) {
    char* buffers = static_cast<char*>(block) + kHeaders * sizeof(WAVEHDR);
    for (int i = 0; i < kHeaders; ++i) {
      headers_[i].lpData = buffers + i * kBufferBytes;
      headers_[i].dwBufferLength = kBufferBytes;
    }
  }
}

VoicePlayer::~VoicePlayer() {
  Stop();
  if (decode_work_) CloseThreadpoolWork(decode_work_);
  if (output_work_) CloseThreadpoolWork(output_work_);
  free(headers_);
  if (data_event_) CloseHandle(data_event_);
  if (wake_event_) CloseHandle(wake_event_);
  DeleteCriticalSection(&lock_);
}

void VoicePlayer::SetObserver(Observer observer) {
  Lock lock(lock_);
  observer_ = std::move(observer);
}

void VoicePlayer::Notify(Event event, size_t bytes) {
  Observer observer;
  {
    Lock lock(lock_);
    observer = observer_;
  }
  if (observer) observer(event, bytes);
}

bool VoicePlayer::Load(const std::wstring& path, uint32_t* duration_ms) {
  *duration_ms = 0;
  if (!headers_ || !data_event_ || !wake_event_ || !decode_work_ || !output_work_ || Busy()) return false;
  if (!decoder_.Open(path) || !decoder_.IsValid()) return false;
  *duration_ms = decoder_.DurationMs();
  size_t size = decoder_.TotalBytes();
  if (size == 0) return false;
  // A hostile file can ask for far more than a voice message needs.
  uint8_t* pcm = static_cast<uint8_t*>(calloc(1, size));
  if (!pcm) {
    CLog::OutPutInfo("voice: no memory for " + std::to_string(size) + " bytes of sound");
    return false;
  }
  ResetEvent(wake_event_);
  Lock lock(lock_);
  free(pcm_);
  pcm_ = pcm;
  pcm_size_ = size;
  decoded_ = 0;
  decoding_finished_ = false;
  format_ = decoder_.GetFormat();
  // A signal left from an earlier file must not count for this one.
  ResetEvent(data_event_);
  return true;
}

void CALLBACK VoicePlayer::RunDecode(PTP_CALLBACK_INSTANCE instance, void* player, PTP_WORK) {
  CallbackMayRunLong(instance);
  static_cast<VoicePlayer*>(player)->DecodeLoop();
}

void CALLBACK VoicePlayer::RunOutput(PTP_CALLBACK_INSTANCE instance, void* player, PTP_WORK) {
  CallbackMayRunLong(instance);
  static_cast<VoicePlayer*>(player)->OutputLoop();
}

void VoicePlayer::StartDecoding() {
  Lock lock(lock_);
  if (decode_started_) return;
  decode_running_ = true;
  decode_started_ = true;
  SubmitThreadpoolWork(decode_work_);
}

void VoicePlayer::StartOutput() {
  Lock lock(lock_);
  if (output_started_) return;
  output_running_ = true;
  output_started_ = true;
  SubmitThreadpoolWork(output_work_);
}

bool VoicePlayer::WaitForData(DWORD timeout_ms) { return WaitForSingleObject(data_event_, timeout_ms) == WAIT_OBJECT_0; }

bool VoicePlayer::Busy() const {
  Lock lock(lock_);
  return output_started_ || decode_started_;
}

void VoicePlayer::DecodeLoop() {
  if (decoder_.IsValid() && decoder_.BeginDecode()) {
    const size_t frame_bytes = decoder_.FrameBytes();
    auto frame = std::make_unique<uint8_t[]>(frame_bytes);
    size_t sum = 0;
    while (!decoder_.AtEnd()) {
      size_t n = decoder_.DecodeFrame(frame.get());
      {
        Lock lock(lock_);
        if (n > pcm_size_ - decoded_) n = pcm_size_ - decoded_;
        memcpy(pcm_ + decoded_, frame.get(), n);
        decoded_ += n;
        if (!decode_running_) break;
      }
      sum += n;
      if (sum > kBufferBytes) {
        SetEvent(data_event_);
        SetEvent(wake_event_);
        sum = 0;
        // Decoding runs far ahead of the sound: let the other threads in
        // once per buffer's worth, never before the first one is out.
        Sleep(1);
      }
    }
    decoder_.EndDecode();
  }
  {
    Lock lock(lock_);
    decoding_finished_ = true;
  }
  // Also when nothing was decoded: whoever waits for data must not wait for ever.
  SetEvent(data_event_);
  SetEvent(wake_event_);
}

void CALLBACK VoicePlayer::DeviceCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  if (message != WOM_DONE) return;
  auto* player = reinterpret_cast<VoicePlayer*>(instance);
  {
    Lock lock(player->lock_);
    ++player->free_headers_;
  }
  SetEvent(player->wake_event_);
}

void VoicePlayer::OutputLoop() {
  for (;;) {
    {
      Lock lock(lock_);
      if (!output_running_) break;
    }
    if (!device_) {
      WAVEFORMATEX format;
      {
        Lock lock(lock_);
        format = format_;
      }
      HWAVEOUT device = nullptr;
      if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&DeviceCallback),
                      reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        WaitForSingleObject(wake_event_, kPassMs);  // no device yet: try again in the next pass
        continue;
      }
      device_ = device;
      Notify(Event::kOpened, 0);
    }
    if (!OutputPass()) break;
    // The next pass in 10 ms, or at once when data or a free buffer comes.
    WaitForSingleObject(wake_event_, kPassMs);
  }
  CloseDevice();
}

bool VoicePlayer::OutputPass() {
  int index;
  {
    Lock lock(lock_);
    if (free_headers_ == 0) return true;
    index = next_header_;
  }
  WAVEHDR& header = headers_[index];
  if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &header, sizeof header);
  size_t chunk;
  {
    Lock lock(lock_);
    const size_t available = decoded_ - played_;
    if (available < kBufferBytes) {
      if (!decoding_finished_) return true;
      if (available == 0) return free_headers_ < kHeaders;  // ends once every buffer has played
    }
    // A header's buffer holds 8192 bytes: a longer remainder goes out in turns.
    chunk = available < kBufferBytes ? available : kBufferBytes;
    memcpy(header.lpData, pcm_ + played_, chunk);
    played_ += chunk;
  }
  header.dwBufferLength = static_cast<DWORD>(chunk);
  header.dwFlags = 0;
  if (waveOutPrepareHeader(device_, &header, sizeof header) != MMSYSERR_NOERROR ||
      waveOutWrite(device_, &header, sizeof header) != MMSYSERR_NOERROR) {
    CLog::OutPutInfo("voice: the audio device refused a buffer");
    return true;
  }
  {
    Lock lock(lock_);
    --free_headers_;
    next_header_ = (next_header_ + 1) % kHeaders;
  }
  Notify(Event::kWrite, chunk);
  return true;
}

void VoicePlayer::CloseDevice() {
  if (!device_) return;
  // Returns every queued buffer at once: the sound stops here.
  waveOutReset(device_);
  for (int i = 0; i < kHeaders; ++i) {
    if (headers_[i].dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
  }
  waveOutClose(device_);
  device_ = nullptr;
  Notify(Event::kClosed, 0);
}

void VoicePlayer::Stop() {
  std::lock_guard<std::mutex> stopping(stop_lock_);
  bool output, decode;
  {
    Lock lock(lock_);
    output_running_ = false;
    decode_running_ = false;
    output = std::exchange(output_started_, false);
    decode = std::exchange(decode_started_, false);
  }
  SetEvent(wake_event_);  // the output thread sees the stop at once
  // Joins the two threads' work.
  if (output) WaitForThreadpoolWorkCallbacks(output_work_, FALSE);
  if (decode) WaitForThreadpoolWorkCallbacks(decode_work_, FALSE);
  CloseDevice();  // when the output thread never got to it
  Lock lock(lock_);
  free(pcm_);
  pcm_ = nullptr;
  pcm_size_ = 0;
  format_ = WAVEFORMATEX{};
  decoded_ = 0;
  decoding_finished_ = false;
  free_headers_ = kHeaders;
  next_header_ = 0;
  played_ = 0;
}
