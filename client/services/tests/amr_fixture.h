// AMR-NB files for tests and benchmarks, made with opencore-amr's encoder:
// a tone of some frames in the storage format ("#!AMR\n" and the frames).
#pragma once

#include <cmath>
#include <string>

#include <opencore-amrnb/interf_enc.h>

namespace testing_support {

// frames × 20 ms of a 440 Hz tone at 12.2 kbit/s (32 bytes per frame).
inline std::string AmrTone(int frames, Mode mode = MR122) {
  std::string file = "#!AMR\n";
  void* encoder = Encoder_Interface_init(0);
  short speech[160];
  unsigned char frame[64];
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < 160; ++i) {
      speech[i] = static_cast<short>(8000 * std::sin(2 * 3.14159265358979 * 440 * (f * 160 + i) / 8000.0));
    }
    int n = Encoder_Interface_Encode(encoder, mode, speech, frame, 0);
    if (n > 0) file.append(reinterpret_cast<char*>(frame), n);
  }
  Encoder_Interface_exit(encoder);
  return file;
}

}  // namespace testing_support
