// The heap allocations of a test program that links allocation_counter.cpp,
// which replaces operator new and delete: counted, their live and peak bytes
// kept, and one of them made to fail on demand. Safe on any thread, so that
// the program also runs with helpers and under ThreadSanitizer.
#pragma once

#include <atomic>
#include <cstddef>

namespace vek::testing {

// The allocations made so far.
extern std::atomic<long> allocations;
// Above 0, the allocation that counts it down to 0 throws std::bad_alloc.
extern std::atomic<long> fail_countdown;
// The bytes allocated and not freed, and the most of them since last set.
extern std::atomic<std::size_t> live_bytes;
extern std::atomic<std::size_t> peak_bytes;

}  // namespace vek::testing
