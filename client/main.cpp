// talvo.exe: every process of the client (the browser process and the
// framework's sub-processes) starts here.
#include <windows.h>

#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return startup::Run(instance); }
