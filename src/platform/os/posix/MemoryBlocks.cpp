#include "platform/os/MemoryBlocks.h"

#include <sys/mman.h>

#include <new>

namespace spanwick::os {

MemoryBlock allocateBlock(std::size_t bytes) {
  const bool huge = bytes % kHugeBlockBytes == 0;
  void* block = huge ? std::aligned_alloc(kHugeBlockBytes, bytes) : std::malloc(bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  if (huge) ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint; refusal costs nothing
  return MemoryBlock(static_cast<char*>(block));
}

}  // namespace spanwick::os
