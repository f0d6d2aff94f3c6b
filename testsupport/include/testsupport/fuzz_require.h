// REQUIRE(condition) for libFuzzer targets: a broken property names itself ("file:line: broken:
// condition" on standard error), then aborts, so that libFuzzer keeps the input that broke it.
// Header-only; any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

#define REQUIRE(condition)                                                         \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)
