#pragma once
// Large blocks of memory for storage that grows by whole blocks (the
// results grid's text). Blocks of kHugeBlockBytes are aligned and marked
// for transparent huge pages where the system offers them: filling a fresh
// 4 KiB page costs a fault each, a huge page one fault per 2 MiB.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace spanwick::os {

inline constexpr std::size_t kHugeBlockBytes = 2 * 1024 * 1024;

struct BlockFree {
  void operator()(char* block) const { std::free(block); }
};
using MemoryBlock = std::unique_ptr<char[], BlockFree>;

// Uninitialised memory of `bytes`; throws std::bad_alloc when there is none.
MemoryBlock allocateBlock(std::size_t bytes);

// Marks the whole huge pages inside [start, start + bytes) of memory not yet
// written for transparent huge pages, where the system offers them; for a
// buffer of hundreds of megabytes about to be filled. A hint only.
void preferHugePages(void* start, std::size_t bytes);

}  // namespace spanwick::os
