#include "platform/os/MemoryBlocks.h"

#include <new>

namespace spanwick::os {

// Large pages on Windows need a privilege that a user's process does not
// hold: the blocks are plain heap memory.
MemoryBlock allocateBlock(std::size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  return MemoryBlock(static_cast<char*>(block));
}

void preferHugePages(void*, std::size_t) {}

}  // namespace spanwick::os
