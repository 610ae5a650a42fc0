// Voice-message playback (WeChat AMR files): the dispatcher's entry points.
// A play request starts a voice job on a thread of its own: the file is
// cached under the MD5 of its address, decoded and played by the voice
// player (voice_player.h), and the page is told when the message's nominal
// length has passed. Play and Stop are called on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace voice {

struct JobOptions {
  // Where voice files are cached; empty: local data + "\talvo\temp\".
  std::wstring cache_folder;
  // Sends "WM_SOUNDMSG" to the page; called on the job's thread.
  std::function<void()> notice;
  // One second of the job's count (tests shorten it).
  std::function<void()> wait_second;
};

// "WM_PLAYSOUNDMSG": a job still counting is superseded and its sound stops
// at once; then a new voice job starts for the address (UTF-8), not waited
// for. A job that has not started its sound when a newer request (or a
// stop) comes never starts it; every job sends its notice.
void Play(const std::string& address, JobOptions options);

// "WM_STOPPLAYSOUND": silences the current playback at once.
void Stop();

// The cache file name of an address: its MD5 digest in hexadecimal + ".amr".
std::wstring CacheName(const std::string& address);

// The voice phase: 2 while the current job counts, 3 once it has sent its
// notice, 4 when a play request superseded it (0 before any).
int Phase();

}  // namespace voice
