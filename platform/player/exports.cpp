// The exported functions of ffplayer.dll. A handle is a Player; the window
// given to player_open gets a paint hook (a subclass) that puts the video
// back after the window painted over it, removed again by player_close.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <mutex>

#include "ffplayer.h"
#include "player.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using ffplayer::Player;

// FFmpeg's error lines go to the debugger output, everything else nowhere.
void LogLine(void* context, int level, const char* format, va_list args) {
  // Only messages at error level or more severe pass; a higher level number means a less severe
  // message.
  if (level > AV_LOG_ERROR) return;
  char line[1024] = "ffplayer: ";
  // The message is written after the ten characters of the "ffplayer: " prefix, and vsnprintf cuts
  // it at the end of the buffer.
  vsnprintf(line + 10, sizeof line - 10, format, args);
  OutputDebugStringA(line);
}

// Called for every message of the window. `data` is the Player given to SetWindowSubclass, and
// `id` is the Handle, so each player has its own hook on the window.
LRESULT CALLBACK PaintHook(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
  if (msg == WM_PAINT) {
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    // The update region is copied before the default procedure runs, because BeginPaint there
    // validates the window and GetUpdateRgn would then report nothing.
    const int kind = update ? GetUpdateRgn(window, update, FALSE) : ERROR;
    const LRESULT result = DefSubclassProc(window, msg, wparam, lparam);
    // The video is drawn again only when the paint had a non-empty update region, and only after
    // the window has painted its own content over it.
    if (kind == SIMPLEREGION || kind == COMPLEXREGION) {
      if (HDC dc = GetDC(window)) {
        reinterpret_cast<Player*>(data)->AfterWindowPaint(dc, update);
        ReleaseDC(window, dc);
      }
    }
    if (update) DeleteObject(update);
    return result;
  }
  // When the window is destroyed before player_close, the hook removes itself. player_close then
  // sees that the window no longer exists and skips the removal.
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(window, &PaintHook, id);
  return DefSubclassProc(window, msg, wparam, lparam);
}

// Keeps the window so that player_close can remove the hook with the same id that player_open
// installed.
struct Handle {
  HWND window;
  std::unique_ptr<Player> player;
};

// A null handle gives a null Player, so every call with a null handle does nothing.
Player* Of(void* handle) { return handle ? static_cast<Handle*>(handle)->player.get() : nullptr; }

}  // namespace

extern "C" {

void* player_open(const char* file, void* hwnd) {
  static std::once_flag logging;
  // FFmpeg's logging is global, so it is set up once per process, whichever player opens first.
  std::call_once(logging, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&LogLine);
  });
  HWND window = static_cast<HWND>(hwnd);
  if (!file || !IsWindow(window)) return nullptr;
  std::unique_ptr<Player> player = Player::Open(file, window);
  if (!player) return nullptr;
  auto* handle = new Handle{window, std::move(player)};
  // Player::Open has already started the player's threads; the hook is installed only after the
  // open succeeded.
  SetWindowSubclass(window, &PaintHook, reinterpret_cast<UINT_PTR>(handle),
                    reinterpret_cast<DWORD_PTR>(handle->player.get()));
  return handle;
}

void player_close(void* player) {
  if (!player) return;
  auto* handle = static_cast<Handle*>(player);
  // Removing the hook before the delete ensures no later WM_PAINT calls into the freed Player.
  if (IsWindow(handle->window)) RemoveWindowSubclass(handle->window, &PaintHook, reinterpret_cast<UINT_PTR>(handle));
  delete handle;  // stops and joins the player's threads
}

void player_play(void* player) {
  if (Player* p = Of(player)) p->Play();
}

void player_pause(void* player) {
  if (Player* p = Of(player)) p->Pause();
}

void player_seek(void* player, int64_t ms) {
  if (Player* p = Of(player)) p->Seek(ms);
}

void player_setrect(void* player, int surface, int x, int y, int width, int height) {
  if (Player* p = Of(player)) p->SetRect(surface, x, y, width, height);
}

// With a player, ids it does not know leave `value` untouched. Without one, each known id gets a
// zero of its own width: 64 bits for the counters and times, 32 for the rest.
void player_getparam(void* player, int id, void* value) {
  if (!value) return;
  if (Player* p = Of(player)) {
    p->GetParam(id, value);
    return;
  }
  // No player: nothing is playing.
  switch (id) {
    case PARAM_MEDIA_DURATION:
    case PARAM_MEDIA_POSITION:
    case PARAM_FRAMES_SHOWN:
    case PARAM_FRAMES_DROPPED:
    case PARAM_FRAMES_DECODED:
    case PARAM_AUDIO_PLAYED: *static_cast<int64_t*>(value) = 0; break;
    case PARAM_VIDEO_WIDTH:
    case PARAM_VIDEO_HEIGHT:
    case PARAM_AUDIO_VOLUME:
    case PARAM_RENDER_MODE: *static_cast<int32_t*>(value) = 0; break;
    default: break;
  }
}

void player_setparam(void* player, int id, void* value) {
  if (!value) return;
  // A null `value` is ignored, so Player::SetParam may read it without a check.
  if (Player* p = Of(player)) p->SetParam(id, value);
}

}  // extern "C"
