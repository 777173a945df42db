// The program's locale step, taken by the benchmark's Orlenda runners so that
// they collate, fold case and read numbers as the program does (it takes the
// step right after its Qt application object has read the environment).
#pragma once

#include <clocale>
#include <cstdio>

#include "core/ProgramLocale.h"

namespace bench {

// The program's step (the user's locale from the environment, its separators,
// numbers back to the C rules), then the line "locale collate=NAME" on stdout,
// which bench_run checks against the locale it ran the runner under: a locale
// that is not installed leaves "C", and the run would measure byte order.
inline void TakeProgramLocale() {
  app::TakeUserLocale();
  const char* collate = std::setlocale(LC_COLLATE, nullptr);
  std::printf("locale collate=%s\n", collate != nullptr ? collate : "");
}

}  // namespace bench
