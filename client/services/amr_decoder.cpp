#include "services/amr_decoder.h"

#include <cstring>

#include <opencore-amrnb/interf_dec.h>

#include "services/amr_frames.h"

AMRFileDecoder::~AMRFileDecoder() { Close(); }

void AMRFileDecoder::Close() {
  EndDecode();
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  size_ = 0;
  frames_ = 0;
  position_ = 0;
  name_.clear();
}

bool AMRFileDecoder::Open(const std::wstring& path) {
  Close();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  HANDLE mapping = nullptr;
  // An empty file cannot be mapped; it is no AMR file either.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  }
  CloseHandle(file);
  if (!mapping) return false;
  // The view keeps the mapping alive after its handle is closed.
  view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  CloseHandle(mapping);
  if (!view_) return false;
  size_ = static_cast<size_t>(size.QuadPart);
  name_ = path;
  return true;
}

bool AMRFileDecoder::IsValid() const { return view_ && size_ != 0 && amr::HasMagic(view_, size_); }

size_t AMRFileDecoder::FrameCount() {
  if (frames_ == 0 && IsValid()) frames_ = amr::CountFrames(view_, size_);
  return frames_;
}

uint32_t AMRFileDecoder::DurationMs() {
  return IsValid() ? static_cast<uint32_t>(FrameCount() * 20) : 0;
}

WAVEFORMATEX AMRFileDecoder::GetFormat() const {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  format.nAvgBytesPerSec = 16000;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

bool AMRFileDecoder::BeginDecode() {
  if (!IsValid()) return false;
  EndDecode();
  state_ = Decoder_Interface_init();
  if (!state_) return false;
  position_ = amr::kMagicBytes;
  return true;
}

size_t AMRFileDecoder::DecodeFrame(void* pcm) {
  if (!state_ || AtEnd()) return 0;
  size_t length = amr::FrameAt(view_, size_, position_);
  if (length == 0) {  // a truncated last frame
    position_ = size_;
    return 0;
  }
  // The decoder works on a copy: it never reads past the frame, whatever
  // the file holds. Reserved types (9 to 14) decode as frames without data,
  // in the mode of the previous frame, like type 15; the decoder would
  // otherwise leave the samples unwritten.
  uint8_t frame[amr::kMaxFrameBytes] = {};
  memcpy(frame, view_ + position_, length);
  if (amr::FrameType(frame[0]) > 8) frame[0] = static_cast<uint8_t>((frame[0] & 0x87) | (amr::kNoDataType << 3));
  position_ += length;
  memset(pcm, 0, FrameBytes());
  Decoder_Interface_Decode(state_, frame, static_cast<short*>(pcm), 0);
  return FrameBytes();
}

bool AMRFileDecoder::AtEnd() const { return position_ >= size_; }

void AMRFileDecoder::EndDecode() {
  if (state_) Decoder_Interface_exit(state_);
  state_ = nullptr;
}

size_t AMRFileDecoder::TotalBytes() { return FrameCount() * FrameBytes(); }

size_t AMRFileDecoder::FrameBytes() const { return amr::kFramePcmBytes; }
