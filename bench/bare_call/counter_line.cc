/*
 * Prints a run's totals as one JSON line and flushes it; names go out unescaped, so they must need
 * no JSON escaping.
 */
#include "bench/bare_call/counter_line.h"

#include <cstdio>

namespace bare_call {

void PrintCounterLine(size_t calls, double seconds, const char* const* names,
                      const uint64_t* values, size_t count) {
  if (names == nullptr || values == nullptr) {
    return;
  }
  std::printf("{\"calls\": %zu, \"seconds\": %.3f", calls, seconds);
  for (size_t i = 0; i < count; ++i) {
    std::printf(", \"%s\": %llu", names[i], static_cast<unsigned long long>(values[i]));
  }
  std::printf("}\n");
  std::fflush(stdout);
}

}  // namespace bare_call
