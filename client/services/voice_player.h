// VoicePlayer: the one process-wide player of voice messages. A voice job
// (voice.cpp) loads a decoded file's format and size here, then a decode
// thread fills the PCM buffer while an output thread feeds the waveform
// output device from it, 8192 bytes per buffer, as soon as the first
// 8192 bytes are decoded. The 20 output buffers are allocated once. The two
// threads come from the system's thread pool (a new thread costs more than
// the first buffer may take) and are joined like threads of their own.
// Created on first use and never destroyed (jobs may still run at exit);
// Stop() may be called from any thread. Every shared field is guarded by
// the player's lock; waveform calls are never made while holding it (the
// device's completion callback takes it).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "services/amr_decoder.h"

class VoicePlayer {
 public:
  static VoicePlayer& Instance();

  VoicePlayer();
  ~VoicePlayer();
  VoicePlayer(const VoicePlayer&) = delete;
  VoicePlayer& operator=(const VoicePlayer&) = delete;

  static constexpr int kHeaders = 20;
  static constexpr size_t kBufferBytes = 8192;

  // What reaches the audio device, for tests and the benchmark. Called on
  // the output thread, without the lock held.
  enum class Event { kOpened, kWrite, kClosed };
  using Observer = std::function<void(Event event, size_t bytes)>;
  void SetObserver(Observer observer);

  // ---- A voice job's steps, in order ----
  // Maps the file and makes the PCM buffer for all of it. False when the
  // file is no AMR file, has no frame, or its PCM does not fit in memory.
  bool Load(const std::wstring& path, uint32_t* duration_ms);
  // Starts the decode thread.
  void StartDecoding();
  // Starts the output thread; it opens the device while the first data is
  // decoded and writes as soon as there is some.
  void StartOutput();
  // Waits until decoded data is there (or decoding has ended).
  bool WaitForData(DWORD timeout_ms);

  // True while threads of a playback are recorded (until Stop).
  bool Busy() const;
  // Stops and joins both threads, closes the device and resets the player.
  // Callers are served one at a time.
  void Stop();

 private:
  void DecodeLoop();
  void OutputLoop();
  // One pass of the output thread; false once everything has played.
  bool OutputPass();
  void CloseDevice();
  void Notify(Event event, size_t bytes);
  static void CALLBACK DeviceCallback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
  static void CALLBACK RunDecode(PTP_CALLBACK_INSTANCE instance, void* player, PTP_WORK);
  static void CALLBACK RunOutput(PTP_CALLBACK_INSTANCE instance, void* player, PTP_WORK);

  class Lock;
  mutable CRITICAL_SECTION lock_;
  std::mutex stop_lock_;
  HANDLE data_event_ = nullptr;  // auto-reset: decoded data is available
  HANDLE wake_event_ = nullptr;  // auto-reset: the output thread has something to do before its next pass
  PTP_WORK output_work_ = nullptr;
  PTP_WORK decode_work_ = nullptr;
  bool output_started_ = false;  // started and not yet joined
  bool decode_started_ = false;
  HWAVEOUT device_ = nullptr;  // touched by the output thread, and by Stop after joining it
  size_t played_ = 0;
  // One zeroed block: the 20 headers, then their 20 buffers.
  WAVEHDR* headers_ = nullptr;
  int free_headers_ = kHeaders;
  int next_header_ = 0;
  WAVEFORMATEX format_{};
  uint8_t* pcm_ = nullptr;
  size_t pcm_size_ = 0;
  size_t decoded_ = 0;
  bool decoding_finished_ = false;
  bool output_running_ = false;
  bool decode_running_ = false;
  AMRFileDecoder decoder_;  // used by the job (Load) and then only by the decode thread
  Observer observer_;       // set before playing; read by the output thread
};
