// talvo.exe: every process of the client (the browser process and the
// framework's sub-processes) starts here.
#include <windows.h>

#include "app/startup.h"
#include "update/update_check.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  startup::SetUpdateCheck(&update::CheckAtStartup);
  startup::SetUpdateFetch(&update::FetchAheadAtStartup);
  return startup::Run(instance);
}
