// The huge-page advice of a bulk load's lists (madvise, as the record store's
// chunks and the engine's row storage are taken).
#include "db/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

namespace db {

void AdviseHugePages(const void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (begin + bytes) & ~(kHugePage - 1);
  if (to <= from || to - from < 2 * kHugePage) return;
  // Refused advice (a kernel without huge pages) only leaves the pages small.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace db
