// Tests of ordering under a language locale: the collation set for a scope,
// and texts of the kinds a collator gets wrong (case, punctuation, digits,
// blanks, accents, bytes that are no character, NUL, texts that compare equal).
#pragma once

#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace rtl::testing {

// The language locale the collation tests run under, as a usual desktop runs
// the program; scripts/install-deps generates it. A test that cannot set it
// fails: skipping would leave the language locale's ordering untested.
inline constexpr const char* kLanguageLocale = "en_US.UTF-8";

// Sets the collation (LC_COLLATE) for a scope and restores it on destruction.
class ScopedCollation {
 public:
  explicit ScopedCollation(const char* name) : old_(std::setlocale(LC_COLLATE, nullptr)) {
    ok_ = std::setlocale(LC_COLLATE, name) != nullptr;
  }
  ~ScopedCollation() { std::setlocale(LC_COLLATE, old_.c_str()); }
  ScopedCollation(const ScopedCollation&) = delete;
  ScopedCollation& operator=(const ScopedCollation&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// `count` texts drawn from `seed`, the same on every run: one to three pieces
// from a list, or a few random printable ASCII characters, now and then with a
// NUL. Many are equal, or equal but for case ("apple", "Apple"), or differ only
// in punctuation ("co-op", "coop", "co op"), which a language locale weighs last.
inline std::vector<std::string> CollationTexts(std::uint32_t seed, int count) {
  // The pieces between "|", the first one empty; the last ones are é, É, ß,
  // "e" with a combining acute accent, a byte that is no character in UTF-8,
  // and two noncharacters that collate as equal.
  constexpr std::string_view kList =
      "|a|A|b|B|z|apple|Apple|APPLE|aPPle|banana|Banana|co-op|coop|co op|Co-op|O'Brien|OBrien|"
      "obrien|10|9|1.5|-2|customer1|customer10| |  |-|.|_|~|\t|\x01|e|E|ss|"
      "\xc3\xa9|\xc3\x89|\xc3\x9f|e\xcc\x81|\xff|\xef\xbf\xbe|\xef\xbf\xbf";
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t end = kList.find('|', at);
    pieces.emplace_back(kList.substr(at, end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    std::string text;
    if (random() % 4 == 0) {
      const std::size_t length = random() % 11;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + random() % 95);
    } else {
      for (std::size_t n = 1 + random() % 3; n > 0; --n) text += pieces[random() % pieces.size()];
    }
    // A NUL here and there, which sorts as a blank.
    if (random() % 16 == 0) text.insert(random() % (text.size() + 1), 1, '\0');
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace rtl::testing
