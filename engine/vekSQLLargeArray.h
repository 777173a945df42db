// Memory for large arrays that a statement fills once and drops: a sort's
// entries, a reordered row list, a writer's text. Fresh memory costs a page
// fault per 4 KiB when first written; from 2 MiB on it is taken in whole huge
// pages, one fault per 2 MiB, which for the 16 MB of entries of a million rows
// is the difference between about 45 ms and 1 ms.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vek {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` of memory; from kHugePage on 2 MiB-aligned and advised for huge
// pages (where the kernel gives none the advice changes nothing). Throws
// std::bad_alloc.
void* AllocateLarge(std::size_t bytes);
// Gives back what AllocateLarge(bytes) returned, with the same `bytes`.
void FreeLarge(void* block, std::size_t bytes) noexcept;

// A standard allocator through AllocateLarge, for vectors that grow large.
template <typename T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <typename U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  // An element made without a value is default-initialised: numbers and plain
  // structs are left as they are, for the parts that fill them side by side
  // (a resize of 16 MB would otherwise write it all once on one thread).
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

}  // namespace vek
