// Voice-message playback (WeChat AMR files): the dispatcher's entry points.
// The job downloads, decodes and plays the file on threads of its own and
// answers "WM_SOUNDMSG" through the latest browser client. UI thread calls.
#pragma once

#include <string>

namespace voice {

// "WM_PLAYSOUNDMSG": supersedes a counting job and starts a new voice job
// for the address (UTF-8); not waited for.
void Play(const std::string& address);

// "WM_STOPPLAYSOUND": silences the current playback at once.
void Stop();

}  // namespace voice
