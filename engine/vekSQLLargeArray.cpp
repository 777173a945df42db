// Large arrays on huge pages: see vekSQLLargeArray.h.
#include "engine/vekSQLLargeArray.h"

#include <sys/mman.h>

namespace vek {

// Below kHugePage this is plain global new; from there the block is 2 MiB-aligned, so madvise's
// advice covers whole huge pages.
void* AllocateLarge(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* block = ::operator new(bytes, std::align_val_t{kHugePage});
  ::madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

// The size test mirrors AllocateLarge, so the aligned delete is chosen exactly where the aligned
// new was used.
void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugePage) {
    ::operator delete(block);
  } else {
    ::operator delete(block, std::align_val_t{kHugePage});
  }
}

}  // namespace vek
