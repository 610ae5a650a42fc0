// A process that only waits (for tests that need running programs with
// given names): ends after 60 seconds unless ended before.
#include <windows.h>

int main() {
  Sleep(60000);
  return 3;
}
