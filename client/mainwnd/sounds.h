// Notification sounds of the main frame: the sound-number map kept in
// "sound.ini" in the temporary folder, MP3 playback through MCI (ended by
// the main frame's timer 3), WAV playback through PlaySoundW, and the job
// that fetches a page's own sound. The player lives on the UI thread as a
// member of the main frame; the custom-sound job runs on a thread of its own
// and hands its result back by posting UM_SOUNDREADY, so only the UI thread
// touches the map.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "mainwnd/main_messages.h"

// Payload of UM_SOUNDREADY: the file now available for a sound number.
struct SoundReady {
  int number = 0;
  std::wstring name;
};

namespace sounds {

// Main-frame timer that closes the MP3 device after the sound's length.
inline constexpr UINT_PTR kMp3Timer = 3;

// The content written when "sound.ini" is missing: 135 bytes, CR LF line
// ends, no final line end.
extern const char kDefaultIni[];
inline constexpr size_t kDefaultIniSize = 135;

// The names of the sounds shipped in the executable's "sound\" folder.
extern const wchar_t kBuiltInNames[];

std::wstring IniFile();        // temporary folder + "sound.ini"
std::wstring BuiltInFolder();  // executable folder + "\sound\"

// Creates file with the default content unless it exists. The folder is not
// created. True when the file was written.
bool WriteDefaultIni(const std::wstring& file);

// The [sound] section of file: number -> file name; the first entry of a
// number wins. Empty when the file is missing.
std::map<int, std::wstring> LoadMap(const std::wstring& file);

// Where a mapped name is played from: the built-in folder for the shipped
// names (a substring test against kBuiltInNames, which an empty name
// passes), otherwise the temporary folder.
std::wstring PathFor(const std::wstring& name);

// The custom-sound job, run to the end on the calling thread: makes the
// file named by the address's last part available in the temporary folder
// (an existing file is used as it is, else it is downloaded), posts
// UM_SOUNDREADY to window when the file is there, and records the name for
// the number in "sound.ini" either way. Names that are not plain file names
// are refused (nothing is fetched or written).
void RunCustomSoundJob(HWND window, std::unique_ptr<SoundInfoRequest> request);

}  // namespace sounds

class SoundPlayer {
 public:
  // window receives timer 3 and UM_SOUNDREADY.
  explicit SoundPlayer(HWND window = nullptr) : window_(window) {}
  void set_window(HWND window) { window_ = window; }
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Writes the default "sound.ini" when missing, then reads the map.
  void Load();

  // Plays the sound mapped to number: MP3 through MCI (closing any MP3
  // still open; timer 3 closes this one after its length), WAV through
  // PlaySoundW (asynchronous; a new WAV stops the previous one). Other or
  // missing names play nothing.
  void Play(int number);

  // Timer 3: the MP3 has ended.
  void OnMp3Timer();

  // UM_SOUNDREADY.
  void OnSoundReady(const SoundReady& ready) { map_[ready.number] = ready.name; }

  // UM_SETSOUNDINFO: starts the custom-sound job on a new thread (not
  // waited for).
  void StartCustomSound(std::unique_ptr<SoundInfoRequest> request);

  const std::map<int, std::wstring>& map() const { return map_; }
  bool mp3_open() const { return mp3_device_ != 0; }
  UINT mp3_device() const { return mp3_device_; }

 private:
  void CloseMp3();

  HWND window_;
  std::map<int, std::wstring> map_;
  UINT mp3_device_ = 0;
  std::wstring mp3_path_;
};
