// STUB: the voice job (download, AMR decoding, waveform output) is filled in
// by the media work; until then a request is logged and nothing plays.
#include "services/voice.h"

#include "app/log.h"

namespace voice {

void Play(const std::string& address) { CLog::OutPutInfo("voice: play requested (not available) " + address); }

void Stop() {}

}  // namespace voice
