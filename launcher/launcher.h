// Ondrel.exe's work: the command line and list file turned into a file list,
// "pictra.ini" read, Pictra.dll driven. Runs on the launcher's main thread;
// everything here is plain data or stateless functions except RunLauncher.
#pragma once

#include <string>
#include <vector>

namespace ondrel {

// Exit codes of the launcher.
constexpr int kExitShown = 0;        // the viewer was shown and later closed
constexpr int kExitBadCommand = -1;  // fewer than four fields, unknown mode, no library
constexpr int kExitNoFiles = -2;     // the file list is empty

// Splits a command line the way the C runtime's start-up code does; element 0
// is the program name.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line);

// Joins every argument after the program name, each followed by one space, and
// trims spaces, tabs, CR and LF from both ends.
std::wstring JoinArguments(const std::vector<std::wstring>& args);

// Reads a number like wcstol: leading white space, sign, decimal digits;
// anything else gives 0.
long ReadNumber(const std::wstring& text);

// Trims white space, then double quotes, from both ends of a file list.
std::wstring TrimFileList(const std::wstring& list);

// Builds the file list from a UTF-8 list file (one entry a line, optional BOM,
// lines of at most 299 bytes). Empty when the file cannot be read.
std::wstring ReadListFile(const std::wstring& path);
// The same from the file's bytes.
std::wstring ListFromFileBytes(const std::string& bytes);

// What the command line asks for, or why it cannot be done.
struct Request {
  int exit_code = kExitShown;  // kExitShown when the rest is usable
  std::wstring opaque;         // passed through to InitViewer
  std::wstring file_list;      // entries separated by double quotes
  long start_index = 0;
};

// Steps from the joined argument string to the trimmed file list.
Request ParseRequest(const std::wstring& joined);

// The values of section "set" of "pictra.ini".
struct Settings {
  int show_in_taskbar = 1;
  int show_mode = 0;
  int drag_and_paste = 0;
  std::wstring save_name;
  std::wstring title;
  std::wstring tooltips;
};

int ReadShowInTaskbar(const std::wstring& ini_path);
// Reads every key but "showintaskbar" into settings.
void ReadViewerSettings(const std::wstring& ini_path, Settings& settings);

// The whole program: parses the command line, drives Pictra.dll from `folder`
// and waits until the viewer window is closed. Returns the exit code.
int RunLauncher(const wchar_t* command_line, const std::wstring& folder);

}  // namespace ondrel
