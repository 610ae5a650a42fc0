// Ondrel.exe: shows a conversation's pictures and videos through Pictra.dll.
#include <windows.h>

#include "launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return ondrel::RunLauncher(GetCommandLineW(), ondrel::ExecutableFolder());
}
