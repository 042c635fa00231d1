/*
 * Takes every block from the C heap, so BlockFree's std::free fits both kinds, and advises huge
 * pages by madvise.
 */
#include "platform/os/MemoryBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace spanwick::os {

MemoryBlock allocateBlock(std::size_t bytes) {
  const bool huge = bytes % kHugeBlockBytes == 0;
  void* block = huge ? std::aligned_alloc(kHugeBlockBytes, bytes) : std::malloc(bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  if (huge) ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint; refusal costs nothing
  return MemoryBlock(static_cast<char*>(block));
}

void preferHugePages(void* start, std::size_t bytes) {
  // Start rounds up, end down: 3 MiB from address 1 MiB marks 2 to 4 MiB.
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugeBlockBytes - 1) & ~(kHugeBlockBytes - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugeBlockBytes - 1);
  // With no whole huge page inside, end - first could wrap.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace spanwick::os
