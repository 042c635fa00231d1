#include "platform/os/Process.h"

namespace spanwick::os {

// Handles are limited only by memory on Windows.
void raiseOpenFileLimit() {}

}  // namespace spanwick::os
