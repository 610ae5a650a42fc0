// The player library's interface as the viewer calls it: open a file or web
// address into a window, play, pause, seek, place the picture, and read or
// set a few parameters. All calls come from the thread that owns the window.
//
// This build carries a stand-in that opens nothing: player_open returns null
// and every other call ignores a null handle, so the viewer shows an empty
// video area. Real playback replaces player.cpp without changing this header.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Parameters of player_getparam / player_setparam.
#define PARAM_MEDIA_DURATION 0x1000  // int64_t, milliseconds
#define PARAM_MEDIA_POSITION 0x1001  // int64_t, milliseconds
#define PARAM_VIDEO_WIDTH 0x1002     // int32_t, pixels
#define PARAM_VIDEO_HEIGHT 0x1003    // int32_t, pixels
#define PARAM_AUDIO_VOLUME 0x1005    // int32_t: 0 normal, -1000 silent
#define PARAM_RENDER_MODE 0x3000     // int32_t, 0

// Posted to the window when playback reaches the end:
// message PLAYER_MSG with wParam PLAYER_END_OF_STREAM.
#define PLAYER_MSG 0x8001
#define PLAYER_END_OF_STREAM 0x454E4420

// file: ANSI (system code page) path or address; hwnd: the window to draw in.
void* player_open(const char* file, void* hwnd);
void player_close(void* player);
void player_play(void* player);
void player_pause(void* player);
void player_seek(void* player, int64_t ms);
// surface 0 or 1; rectangle in client coordinates of the window.
void player_setrect(void* player, int surface, int x, int y, int width, int height);
void player_getparam(void* player, int id, void* value);
void player_setparam(void* player, int id, void* value);

#ifdef __cplusplus
}
#endif
