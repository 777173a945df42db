// The text hash reads a text's last bytes with a few overlapping loads; the
// word it makes is the one copying those bytes into a zeroed word gives, for
// every length and every byte value.
#include "engine/vekSQLTextHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vek {
namespace {

TEST(TextHashTest, TailWordIsTheCopiedBytes) {
  // Bytes with the high bit set catch a sign-extended load.
  const std::string text = "\x01\x80\xff\x7f\x41\xfe\x02\x9c";
  for (std::size_t from = 0; from < 2; ++from) {
    for (std::size_t n = 1; from + n <= text.size() && n < 8; ++n) {
      SCOPED_TRACE("length " + std::to_string(n) + " from " + std::to_string(from));
      std::uint64_t copied = 0;
      std::memcpy(&copied, text.data() + from, n);
      EXPECT_EQ(TailWord(text.data() + from, n), copied);
    }
  }
}

}  // namespace
}  // namespace vek
