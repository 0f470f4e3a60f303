// The last line of a bare-call program: its counters as one JSON object.
#ifndef BENCH_BARE_CALL_COUNTER_LINE_H_
#define BENCH_BARE_CALL_COUNTER_LINE_H_

#include <cstddef>
#include <cstdint>

namespace bare_call {

// Prints {"calls": calls, "seconds": seconds, names[i]: values[i], ...} and
// a newline to stdout.
void PrintCounterLine(size_t calls, double seconds, const char* const* names,
                      const uint64_t* values, size_t count);

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_COUNTER_LINE_H_
