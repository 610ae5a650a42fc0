// Writes the demo service's voice message (demo/pages/media-voice.amr): a
// few notes of a melody through opencore-amr's encoder.
//   voice_sample.exe <file.amr>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencore-amrnb/interf_enc.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: voice_sample <file.amr>\n");
    return 2;
  }
  // Frequencies in Hz, each note 0.3 s (15 frames), then a short rest.
  const double notes[] = {523.25, 587.33, 659.25, 523.25, 659.25, 783.99, 659.25, 523.25};
  std::string file = "#!AMR\n";
  void* encoder = Encoder_Interface_init(0);
  short speech[160];
  unsigned char frame[64];
  long sample = 0;
  for (double hz : notes) {
    for (int f = 0; f < 18; ++f) {
      for (int i = 0; i < 160; ++i, ++sample) {
        const double envelope = f < 15 ? std::sin(3.14159265 * (f * 160 + i) / (15 * 160.0)) : 0;
        speech[i] = static_cast<short>(9000 * envelope * std::sin(2 * 3.14159265358979 * hz * sample / 8000.0));
      }
      const int n = Encoder_Interface_Encode(encoder, MR122, speech, frame, 0);
      if (n > 0) file.append(reinterpret_cast<char*>(frame), n);
    }
  }
  Encoder_Interface_exit(encoder);
  FILE* out = fopen(argv[1], "wb");
  if (!out || fwrite(file.data(), 1, file.size(), out) != file.size()) return 1;
  fclose(out);
  return 0;
}
