/*
 * Drives the embedded video player for the viewer window. OpenVideo opens a file into the window,
 * reads the video's size and duration, and sets the play, mute and slider controls. Play, Pause,
 * Mute, Unmute and Seek act on the open player and switch paired buttons so that one of each pair
 * shows, and UpdateTime copies the playback position to the time label and slider. EndOfStream and
 * ClosePlayer release the player. Slider values are whole seconds, while positions and duration_
 * are milliseconds.
 */
#include "frame_wnd.h"

#include <algorithm>

#include "ffplayer.h"
#include "time_label.h"
#include "util.h"

using namespace DuiLib;

namespace pictra {

/////////////////////////////////////////////////////////////////////////////
// Video

void CFrameWnd::WriteTimeLabel(uint64_t position_ms, uint64_t duration_ms) {
  if (CControlUI* label = m_PaintManager.FindControl(L"lblTime")) {
    label->SetText(TimeLabel(position_ms, duration_ms).c_str());
  }
}

void CFrameWnd::SetPlayerVolume() {
  if (!player_) return;
  int32_t volume = volume_;
  player_setparam(player_, PARAM_AUDIO_VOLUME, &volume);
}

bool CFrameWnd::OpenVideo(const std::wstring& path) {
  if (!::IsWindow(m_hWnd)) return false;
  // Any open player is closed and size and duration are reset first, so a failed open leaves no
  // values from the previous video.
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));

  // The path is converted to ANSI for the player library, which is given the window to render
  // into.
  player_ = player_open(WideToAnsi(path).c_str(), m_hWnd);
  if (!player_) {
    // Nothing to play: an empty video area and a zero time.
    LogInfo(L"video cannot be opened: %ls", path.c_str());
    WriteTimeLabel(0, 0);
    Show(L"mute", true);
    Show(L"unmute", false);
    Show(L"play", true);
    Show(L"pause", false);
    if (slider) {
      slider->SetMaxValue(0);
      slider->SetValue(0);
    }
    return false;
  }
  // Parameters pass by pointer through typed locals; render mode and volume are set before
  // playback starts.
  int32_t width = 0, height = 0, zero = 0, volume = volume_;
  int64_t duration = 0;
  player_getparam(player_, PARAM_VIDEO_WIDTH, &width);
  player_getparam(player_, PARAM_VIDEO_HEIGHT, &height);
  player_getparam(player_, PARAM_MEDIA_DURATION, &duration);
  player_setparam(player_, PARAM_RENDER_MODE, &zero);
  player_setparam(player_, PARAM_AUDIO_VOLUME, &volume);
  player_play(player_);
  playing_ = true;
  video_width_ = width;
  video_height_ = height;
  // A zero or negative duration from the player is stored as 0.
  duration_ = duration > 0 ? static_cast<uint64_t>(duration) : 0;

  // The first video seeds saved_volume_ from volume_; after that each video starts at the saved
  // volume, even when the previous one was muted.
  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = *saved_volume_;
  SetPlayerVolume();
  Show(L"mute", true);
  Show(L"unmute", false);
  // player_ is open here, so Play only sets playing_ again and switches the play and pause
  // buttons.
  Play();
  if (slider) {
    // The slider counts whole seconds: a 95500 ms video gives a maximum of 95.
    slider->SetMaxValue(static_cast<int>(duration_ / 1000));
    slider->SetValue(0);
  }
  // Both render rectangles start at the video's own size at the origin; MoveVideo later places
  // them over the picture control.
  video_rect_ = RECT{0, 0, width, height};
  player_setrect(player_, 0, 0, 0, width, height);
  player_setrect(player_, 1, 0, 0, width, height);
  return true;
}

void CFrameWnd::Play() {
  if (player_) {
    player_play(player_);
    playing_ = true;
  } else {
    // After the end of the stream: the entry opens again and plays.
    OpenEntry(current_path_, false);
    if (current_) current_->ApplyZoom(true);
  }
  Show(L"play", false);
  Show(L"pause", true);
}

void CFrameWnd::Pause() {
  if (player_ && playing_) {
    player_pause(player_);
    playing_ = false;
  }
  Show(L"play", true);
  Show(L"pause", false);
}

void CFrameWnd::Mute() {
  // Volume is saved only when nothing is saved yet, so repeated Mute calls keep the first real
  // volume for Unmute.
  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = -1000;
  SetPlayerVolume();
  Show(L"mute", false);
  Show(L"unmute", true);
}

void CFrameWnd::Unmute() {
  if (!saved_volume_) saved_volume_ = volume_;
  volume_ = *saved_volume_;
  SetPlayerVolume();
  Show(L"mute", true);
  Show(L"unmute", false);
}

void CFrameWnd::Seek() {
  if (!video_ || !playing_ || !player_) return;
  auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));
  if (!slider) return;
  // Slider seconds become milliseconds held inside 0 .. duration_: value 30 gives 30000 ms, and
  // with duration_ 0 every seek goes to 0.
  int64_t position = static_cast<int64_t>(slider->GetValue()) * 1000;
  position = std::clamp<int64_t>(position, 0, static_cast<int64_t>(duration_));
  player_seek(player_, position);
}

void CFrameWnd::UpdateTime() {
  if (!video_ || !playing_) return;
  int64_t position = 0;
  if (player_) player_getparam(player_, PARAM_MEDIA_POSITION, &position);
  if (position < 0) position = 0;
  WriteTimeLabel(static_cast<uint64_t>(position), duration_);
  if (auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"))) {
    // Division truncates, so 2999 ms shows as second 2.
    slider->SetValue(static_cast<int>(position / 1000));
  }
}

void CFrameWnd::EndOfStream() {
  // The label shows position 0 against the full duration before duration_ is cleared.
  WriteTimeLabel(0, duration_);
  ClosePlayer();
  duration_ = 0;
  video_width_ = video_height_ = 0;
  Show(L"play", true);
  Show(L"pause", false);
  if (auto* slider = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"))) slider->SetValue(0);
}

void CFrameWnd::MoveVideo() {
  if (!current_) return;
  // video_rect_ follows the control even when no player is open.
  video_rect_ = current_->GetPos();
  if (!player_) return;
  const int w = video_rect_.right - video_rect_.left, h = video_rect_.bottom - video_rect_.top;
  player_setrect(player_, 0, video_rect_.left, video_rect_.top, w, h);
  player_setrect(player_, 1, video_rect_.left, video_rect_.top, w, h);
}

void CFrameWnd::ClosePlayer() {
  // With no player this only resets the state.
  if (player_) player_close(player_);
  player_ = nullptr;
  playing_ = false;
}

}  // namespace pictra
