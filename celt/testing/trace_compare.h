// Compares what the codec recorded for one frame with the original's trace
// line for that frame: every integer exactly, every float within a few ulp.
#ifndef CELT_TESTING_TRACE_COMPARE_H_
#define CELT_TESTING_TRACE_COMPARE_H_

#include <json/json.h>

#include <string>

#include "celt/frame_trace.h"

namespace celt081::testing {

// Empty if they agree; otherwise a description of the first difference.
// Every key the codec recorded must be in the line; `required` keys must
// have been recorded.
std::string compare_trace(const FrameTrace& ours, const Json::Value& reference,
                          const std::initializer_list<const char*>& required);

}  // namespace celt081::testing

#endif  // CELT_TESTING_TRACE_COMPARE_H_
