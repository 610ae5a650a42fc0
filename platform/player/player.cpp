// Stand-in player: it cannot open any media, so the viewer keeps an empty
// video area and shows 00:00:00/00:00:00.
#include "ffplayer.h"

#include <windows.h>

extern "C" {

void* player_open(const char* file, void*) {
  OutputDebugStringA("ffplayer: playback is not available in this build: ");
  OutputDebugStringA(file ? file : "");
  OutputDebugStringA("\n");
  return nullptr;
}

void player_close(void*) {}
void player_play(void*) {}
void player_pause(void*) {}
void player_seek(void*, int64_t) {}
void player_setrect(void*, int, int, int, int, int) {}

void player_getparam(void*, int id, void* value) {
  if (!value) return;
  if (id == PARAM_MEDIA_DURATION || id == PARAM_MEDIA_POSITION) {
    *static_cast<int64_t*>(value) = 0;
  } else {
    *static_cast<int32_t*>(value) = 0;
  }
}

void player_setparam(void*, int, void*) {}

}  // extern "C"
