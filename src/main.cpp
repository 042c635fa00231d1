#include <cstdlib>

#include "Unit1.h"
#include "search/readahead/ReadAhead.h"

// Readers a search stopped may still be in a call that a server does not
// answer: the window is gone, and the process ends without waiting for it.
static int finish(int status) {
  if (!spanwick::ReadAhead::finishEndedWorkers()) std::_Exit(status);
  return status;
}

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
  return finish(runSpanwick(1, argv));
}
#else
int main(int argc, char** argv) { return finish(runSpanwick(argc, argv)); }
#endif
