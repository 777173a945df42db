// A quick hash of a cell's text for the engine's own hash tables (join look-ups
// and grouping), where keys are short and looked up once per row: eight bytes
// at a time, mixed by multiplication. Only equality of the texts decides; the
// hash only spreads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vek {

// The last 1 to 7 bytes of a text as a little-endian word, zero above them,
// as copying them into a zeroed word gives; read with at most three loads, as
// a copy of a varying length is a loop of byte stores that the word's load
// then waits for. "abcde": "abcd" and "bcde" overlap, both hold "bcd".
inline std::uint64_t TailWord(const char* p, std::size_t n) {
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | (std::uint64_t{high} << (8 * (n - 4)));
  }
  return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

inline std::uint64_t HashText(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    h = (h ^ TailWord(p, n)) * 0xC4CEB9FE1A85EC53ULL;
  }
  return h ^ (h >> 29);
}

}  // namespace vek
