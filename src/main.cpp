#include "Unit1.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The program takes no arguments; the window's show state comes from the
// start-up information, which the first showing reads itself.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  char name[] = "spanwick";
  char* argv[] = {name, nullptr};
  return runSpanwick(1, argv);
}
#else
int main(int argc, char** argv) { return runSpanwick(argc, argv); }
#endif
