// Advice to the kernel for the large lists a bulk load fills: a million rows'
// ids, change-log entries or index links are megabytes of fresh memory, and
// taking it in huge pages costs a page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <vector>

namespace db {

// Asks for huge pages over the 2 MiB-aligned stretches of [data, data + bytes)
// (none for less than two of them). Only advice: memory it is not followed
// for, or already touched, stays as it is.
void AdviseHugePages(const void* data, std::size_t bytes);

// Reserves room for `count` items and advises huge pages over what the list
// has not used yet: call it before the items are written.
template <typename T>
void ReserveInHugePages(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  AdviseHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
}

}  // namespace db
