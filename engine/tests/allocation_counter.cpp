// Replaces operator new and delete for the test programs that count their
// allocations or make one fail (allocation_counter.h). A file of its own, so
// that the tests themselves hold nothing that changes how the program
// allocates.
#include "allocation_counter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace vek::testing {

std::atomic<long> allocations{0};
std::atomic<long> fail_countdown{0};
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

namespace {

void* Allocate(std::size_t size) {
  ++allocations;
  long left = fail_countdown.load();
  while (left > 0 && !fail_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = live_bytes += ::malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes -= ::malloc_usable_size(p);
  std::free(p);
}

}  // namespace
}  // namespace vek::testing

using vek::testing::Allocate;
using vek::testing::Release;

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
