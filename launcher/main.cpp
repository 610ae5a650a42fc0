// Ondrel.exe: shows a conversation's pictures and videos through Pictra.dll.
#include <windows.h>

#include "basics.h"
#include "launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return ondrel::RunLauncher(GetCommandLineW(), basics::ModuleFolder(nullptr));
}
