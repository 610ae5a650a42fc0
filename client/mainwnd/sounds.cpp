/*
 * Plays numbered notification sounds. sound.ini in the temp folder maps each number to a file
 * name; Load writes the default file only when none exists, then reads the map. Play resolves a
 * name either to the executable's sound folder or to the temp folder. It plays mp3 files through
 * MCI, with a timer that closes the device, and wav files through PlaySoundW. A custom sound is
 * fetched on a detached thread, which posts the result to the window and records the choice in
 * sound.ini.
 */
#include "mainwnd/sounds.h"

#include <mmsystem.h>

#include <cwctype>
#include <thread>
#include <vector>

#include "app/ini.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "app/text.h"
#include "services/download.h"

namespace sounds {

const char kDefaultIni[] =
    "[sound]\r\n"
    "1=newVisitor.mp3\r\n"
    "2=newChat.mp3\r\n"
    "3=newMsg.mp3\r\n"
    "4=newAlarm.mp3\r\n"
    "5=newTransfer.mp3\r\n"
    "6=newChat.mp3\r\n"
    "7=newMsg.mp3\r\n"
    "8=newRemind.mp3";
// Ties the literal's length to kDefaultIniSize, which WriteDefaultIni uses to check how many bytes
// were written.
static_assert(sizeof kDefaultIni - 1 == kDefaultIniSize, "sound.ini default content is 135 bytes");

// PathFor does a substring search in this list, so any name found here is taken from the
// executable's folder.
const wchar_t kBuiltInNames[] =
    L"newAlarm.mp3,newChat.mp3,newMsg.mp3,newTransfer.mp3,newVisitor.mp3,newRemind.mp3,"
    L"newAlarm.wav,newChat.wav,newMsg.wav,newTransfer.wav,newVisitor.wav,newRemind.wav";

std::wstring IniFile() { return paths::TempFolder() + L"sound.ini"; }
std::wstring BuiltInFolder() { return paths::ExeFolderSlash() + L"sound\\"; }

// CREATE_NEW fails when the file exists, so an existing sound.ini, with the page's choices in it,
// is never overwritten; the result is then false.
bool WriteDefaultIni(const std::wstring& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, kDefaultIni, static_cast<DWORD>(kDefaultIniSize), &written, nullptr);
  CloseHandle(h);
  return ok && written == kDefaultIniSize;
}

std::map<int, std::wstring> LoadMap(const std::wstring& file) {
  std::map<int, std::wstring> map;
  std::vector<wchar_t> buffer(2048, L'\0');
  // The section comes back as null-terminated "key=value" strings; n excludes the final
  // terminator, and a section longer than 2048 characters is cut off.
  DWORD n = GetPrivateProfileSectionW(L"sound", buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  for (const wchar_t* entry = buffer.data(); entry < buffer.data() + n && *entry; entry += wcslen(entry) + 1) {
    std::wstring line = entry;
    size_t equals = line.find(L'=');
    std::wstring key = line.substr(0, equals);
    std::wstring value = equals == std::wstring::npos ? std::wstring() : line.substr(equals + 1);
    // "3=newMsg.mp3" gives 3 and "newMsg.mp3". A non-numeric key becomes 0, and for a repeated
    // number emplace keeps the first entry.
    map.emplace(_wtoi(key.c_str()), value);
  }
  return map;
}

std::wstring PathFor(const std::wstring& name) {
  bool built_in = std::wstring(kBuiltInNames).find(name) != std::wstring::npos;
  return (built_in ? BuiltInFolder() : paths::TempFolder()) + name;
}

void RunCustomSoundJob(HWND window, std::unique_ptr<SoundInfoRequest> request) {
  std::wstring name = download::NameFromAddress(request->address);
  // An address with no plain file name is refused, so nothing is downloaded or recorded for it.
  if (!download::IsPlainFileName(name)) {
    CLog::OutPutInfo("custom sound refused, no file name in: " + text::WideToUtf8(request->address));
    return;
  }
  std::wstring folder = paths::TempFolder();
  paths::CreateFolder(folder);
  std::wstring local = folder + name;
  // A file already in the temp folder is reused without a download; ToFile returning 0 counts as
  // success.
  bool ready = paths::FileExists(local) ||
               download::ToFile(text::WideToUtf8(request->address), local) == 0;
  if (ready) {
    // PostOwned hands the SoundReady record to the window, which becomes its owner.
    PostOwned(window, UM_SOUNDREADY, std::unique_ptr<SoundReady>(new SoundReady{request->number, name}));
  }
  // Recorded even when the download failed: the page chose this sound.
  ini::Write(IniFile(), L"sound", std::to_wstring(request->number).c_str(), name);
}

}  // namespace sounds

SoundPlayer::~SoundPlayer() { CloseMp3(); }

void SoundPlayer::Load() {
  sounds::WriteDefaultIni(sounds::IniFile());
  map_ = sounds::LoadMap(sounds::IniFile());
}

void SoundPlayer::Play(int number) {
  // operator[] inserts an empty name for an unknown number; that name has no extension, so nothing
  // plays.
  const std::wstring& name = map_[number];
  size_t dot = name.find_last_of(L'.');
  std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
  // The extension is lower-cased, so "ALARM.MP3" still takes the mp3 path.
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  std::wstring path = sounds::PathFor(name);

  if (extension == L"mp3") {
    // Only one mp3 device is open at a time; a new sound ends the one still playing.
    CloseMp3();
    mp3_path_ = path;
    MCI_OPEN_PARMSW open = {};
    open.lpstrElementName = mp3_path_.c_str();
    if (MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open))) {
      CLog::OutPutInfo("sound: cannot open " + text::WideToUtf8(path) + " (" + std::to_string(error) + ")");
      return;
    }
    mp3_device_ = open.wDeviceID;
    MCI_STATUS_PARMS status = {};
    status.dwItem = MCI_STATUS_LENGTH;
    mciSendCommandW(mp3_device_, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
    MCI_PLAY_PARMS play = {};
    mciSendCommandW(mp3_device_, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
    // The timer is set to the length the status query returned plus 50, for example 1200 gives
    // 1250, then OnMp3Timer closes the device.
    SetTimer(window_, sounds::kMp3Timer, static_cast<UINT>(status.dwReturn) + 50, nullptr);
  } else if (extension == L"wav") {
    // A missing file plays nothing rather than the system's default sound.
    PlaySoundW(path.c_str(), nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
  }
}

void SoundPlayer::OnMp3Timer() {
  // The timer is killed first, so it fires only once per sound.
  KillTimer(window_, sounds::kMp3Timer);
  CloseMp3();
}

void SoundPlayer::StartCustomSound(std::unique_ptr<SoundInfoRequest> request) {
  // The request moves onto the detached thread; the job posts its result to window_.
  std::thread(sounds::RunCustomSoundJob, window_, std::move(request)).detach();
}

void SoundPlayer::CloseMp3() {
  // A device id of 0 means nothing is open, so the close is skipped.
  if (!mp3_device_) return;
  mciSendCommandW(mp3_device_, MCI_CLOSE, MCI_WAIT, 0);
  mp3_device_ = 0;
}
