// ffplayer.dll: plays one video or sound file, or a web address, into a
// window. Open, play, pause, seek, place the picture, and read or set a few
// parameters. All calls come from the thread that owns the window; decoding,
// picture and sound output run on the library's own threads.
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
#define PARAM_AUDIO_VOLUME 0x1005    // int32_t: 0 normal, -1000 silent (linear between)
#define PARAM_RENDER_MODE 0x3000     // int32_t, 0: software drawing with GDI (the only mode)

// Counters of this library (read only), for diagnostics and benchmarks.
#define PARAM_FRAMES_SHOWN 0x2001    // int64_t: video frames drawn
#define PARAM_FRAMES_DROPPED 0x2002  // int64_t: video frames left out to keep up with the sound
#define PARAM_AUDIO_PLAYED 0x2003    // int64_t: sound samples the audio device has played
#define PARAM_FRAMES_DECODED 0x2004  // int64_t: video frames decoded

// Posted to the window when playback reaches the end:
// message PLAYER_MSG with wParam PLAYER_END_OF_STREAM.
#define PLAYER_MSG 0x8001
#define PLAYER_END_OF_STREAM 0x454E4420

// file: a local path, or an http or https address, in the system's ANSI code
// page; hwnd: the window to draw in. Null when the media cannot be opened or
// holds nothing playable. Playback starts paused: call player_play.
void* player_open(const char* file, void* hwnd);
// Stops playback and frees the player; the handle is invalid afterwards.
void player_close(void* player);
void player_play(void* player);
void player_pause(void* player);
// Goes on from `ms` milliseconds (clamped to the media).
void player_seek(void* player, int64_t ms);
// surface 0 or 1; rectangle in client coordinates of the window. The picture
// is drawn stretched over the rectangle; a call repaints it there.
void player_setrect(void* player, int surface, int x, int y, int width, int height);
void player_getparam(void* player, int id, void* value);
void player_setparam(void* player, int id, void* value);

#ifdef __cplusplus
}
#endif
