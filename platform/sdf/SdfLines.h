// How delimited text is cut into lines: a line ends at CR LF, LF or CR. Kept
// apart from the reader so that code cutting a block of the file's lines
// elsewhere (on a helper thread of a table load) cuts them the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdf {

// Calls on_line(line) for every line of `text`: a line ends at CR LF, LF or
// CR, and a break at the very end starts no further (empty) line. One sweep,
// sixty-four bytes at a time where the processor allows, so that a file of a
// million short lines costs little more than reading it. on_line may rewrite
// the bytes of the line it is given.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine&& on_line) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t line = 0;                             // where the current line starts
  std::size_t pending_lf = std::string_view::npos;  // an LF here ends a CR LF
  auto at_break = [&](std::size_t pos) {
    if (pos == pending_lf && begin[pos] == '\n') {
      line = pos + 1;
      return;
    }
    on_line(text.substr(line, pos - line));
    pending_lf = begin[pos] == '\r' ? pos + 1 : std::string_view::npos;
    line = pos + 1;
  };
  std::size_t pos = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; size - pos >= 64; pos += 64) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos + 16 * k));
      const auto bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      mask |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    for (; mask != 0; mask &= mask - 1) {
      at_break(pos + static_cast<std::size_t>(__builtin_ctzll(mask)));
    }
  }
#endif
  for (; pos < size; ++pos) {
    if (begin[pos] == '\r' || begin[pos] == '\n') at_break(pos);
  }
  // A break at the very end starts no further (empty) line.
  if (line < size) on_line(text.substr(line));
}

}  // namespace sdf
