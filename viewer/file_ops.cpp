/*
 * Helpers for the viewer's buttons, sharing no state. The save name and filter feed the save
 * dialog, which starts on the desktop. RotatePicture decodes with GDI+, turns the image and
 * re-encodes it with the encoder for the extension's MIME type, so GDI+ must already be started.
 * OpenInDefaultBrowser looks up the user's http ProgId, reads its open command and launches that
 * program with the address as one quoted argument.
 */
#include "file_ops.h"

#include <commdlg.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <memory>

#include "util.h"

namespace pictra {

std::wstring ProposedSaveName(const std::wstring& prefix, const SYSTEMTIME& t, const std::wstring& extension) {
  wchar_t stamp[32];
  // The year takes four digits and the other fields are zero-padded to two, giving 14 digits plus
  // a terminator within 32.
  swprintf(stamp, 32, L"%4d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return prefix + stamp + L"." + extension;
}

std::wstring SaveFilter(const std::wstring& extension) {
  // "png" gives "png (*.png)\0*.png\0\0"; push_back keeps the zeros inside the string.
  std::wstring filter = extension + L" (*." + extension + L")";
  filter.push_back(L'\0');
  filter += L"*." + extension;
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

std::wstring AskSavePath(HWND owner, const std::wstring& proposed, const std::wstring& extension) {
  wchar_t desktop[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  wchar_t file[MAX_PATH] = {};
  // The proposal is cut to MAX_PATH - 1 characters, and the zeroed buffer keeps it terminated.
  wcsncpy(file, proposed.c_str(), MAX_PATH - 1);
  std::wstring filter = SaveFilter(extension);

  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = desktop;
  ofn.lpstrTitle = L"另存为";
  ofn.lpstrDefExt = extension.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
  if (!GetSaveFileNameW(&ofn)) return std::wstring();
  return file;
}

std::wstring RotationFolder() {
  std::wstring profile = EnvironmentValue(L"USERPROFILE");
  if (profile.empty()) return std::wstring();
  std::wstring folder = profile + L"\\QuollaPictra";
  return CreateFolderTree(folder) ? folder : std::wstring();
}

bool RotatePicture(const std::wstring& source, const std::wstring& target, int count,
                   const std::wstring& extension) {
  std::wstring subtype = ToLower(extension);
  // The JPEG MIME subtype is "jpeg".
  if (subtype == L"jpg") subtype = L"jpeg";
  CLSID encoder;
  if (!EncoderForMime(L"image/" + subtype, &encoder)) {
    LogInfo(L"no encoder for %ls", extension.c_str());
    return false;
  }
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(source.c_str()));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) return false;
  static const Gdiplus::RotateFlipType kTurns[] = {Gdiplus::RotateNoneFlipNone, Gdiplus::Rotate90FlipNone,
                                                    Gdiplus::Rotate180FlipNone, Gdiplus::Rotate270FlipNone};
  // The index is brought into 0..3 even for negative counts: -1 gives 3, a 270° turn.
  image->RotateFlip(kTurns[((count % 4) + 4) % 4]);
  if (image->Save(target.c_str(), &encoder, nullptr) != Gdiplus::Ok) {
    // A failed save removes whatever part of the target was written.
    DeleteFileW(target.c_str());
    return false;
  }
  return true;
}

namespace {
std::wstring ReadRegistryString(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[513] = {};
  // One character is held back, so the zeroed buffer stays terminated even when the value fills
  // it.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::wstring();
  LONG result = RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(opened);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  return buffer;
}
}  // namespace

std::wstring DefaultBrowserProgram() {
  std::wstring prog_id = ReadRegistryString(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
      L"ProgId");
  if (prog_id.empty()) return std::wstring();
  const std::wstring key = L"SOFTWARE\\Classes\\" + prog_id + L"\\shell\\open\\command";
  // The machine-wide class key is read first and the user's second.
  std::wstring command = ReadRegistryString(HKEY_LOCAL_MACHINE, key, nullptr);
  if (command.empty()) command = ReadRegistryString(HKEY_CURRENT_USER, key, nullptr);
  if (command.empty()) return std::wstring();

  // The program is the command's first word: quoted, or ending in ".exe".
  if (command[0] == L'"') {
    // A quoted program ends at the next quote, so a command starting "C:\b\b.exe" %1 gives
    // C:\b\b.exe; an unclosed quote gives empty.
    size_t close = command.find(L'"', 1);
    return close == std::wstring::npos ? std::wstring() : command.substr(1, close - 1);
  }
  std::wstring lower = ToLower(command);
  // Unquoted paths may contain spaces, so ".exe" is searched in a lower-case copy while the
  // original case is returned.
  size_t exe = lower.find(L".exe");
  if (exe != std::wstring::npos) return command.substr(0, exe + 4);
  // With no space, the whole command is returned.
  return command.substr(0, command.find(L' '));
}

std::wstring QuoteArgument(const std::wstring& text) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

bool OpenInDefaultBrowser(const std::wstring& address) {
  if (!StartsWithNoCase(address, L"http://") && !StartsWithNoCase(address, L"https://")) {
    LogInfo(L"not a web address, not opened: %ls", address.c_str());
    return false;
  }
  std::wstring program = DefaultBrowserProgram();
  if (program.empty()) {
    LogInfo(L"no default web browser found");
    return false;
  }
  // A raw quote is never needed in an address; %22 keeps the argument whole.
  std::wstring escaped;
  for (wchar_t c : address) {
    if (c == L'"') {
      escaped += L"%22";
    } else {
      escaped += c;
    }
  }
  HINSTANCE result = ShellExecuteW(nullptr, L"open", program.c_str(), QuoteArgument(escaped).c_str(), nullptr,
                                   SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value above 32.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace pictra
