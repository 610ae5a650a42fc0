// AMRFileDecoder: an AMR-NB file (RFC 4867 storage format) on a read-only
// memory mapping, decoded frame by frame into 8 kHz mono 16-bit PCM with the
// opencore-amr decoder. One thread at a time; the voice player owns the one
// instance (voice_player.h).
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <string>

class AMRFileDecoder {
 public:
  AMRFileDecoder() = default;
  AMRFileDecoder(const AMRFileDecoder&) = delete;
  AMRFileDecoder& operator=(const AMRFileDecoder&) = delete;

  // Unmaps the view and ends the decoder state.
  virtual ~AMRFileDecoder();
  // Forgets any previous file, then maps path (read-only, shared read). On
  // any failure the object stays empty (not valid).
  virtual bool Open(const std::wstring& path);
  // 20 ms per frame; 0 unless valid.
  virtual uint32_t DurationMs();
  // PCM, 1 channel, 8000 samples per second, 16 bits.
  virtual WAVEFORMATEX GetFormat() const;
  // Creates the decoder state and moves to the first frame; false unless
  // valid or when the state cannot be made.
  virtual bool BeginDecode();
  // Decodes the next frame into FrameBytes() bytes at pcm; returns the bytes
  // written, 0 at the end.
  virtual size_t DecodeFrame(void* pcm);
  virtual bool AtEnd() const;
  virtual void EndDecode();
  // A view exists, it is not empty and it starts with "#!AMR\n".
  virtual bool IsValid() const;
  // Frames × FrameBytes(): the size of the whole decoded file.
  virtual size_t TotalBytes();
  virtual size_t FrameBytes() const;

 private:
  void Close();
  size_t FrameCount();

  const uint8_t* view_ = nullptr;
  size_t size_ = 0;
  size_t frames_ = 0;  // counted once; 0 = not counted yet
  size_t position_ = 0;
  void* state_ = nullptr;
  std::wstring name_;
};
