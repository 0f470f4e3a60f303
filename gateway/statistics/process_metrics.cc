/*
 * Builds the metrics that describe the call's process rather than its traffic, with values and
 * labels already in text form.
 */
#include "gateway/statistics/process_metrics.h"

#include "version/version.h"

namespace peergate {

std::vector<Metric> ProcessMetrics(CallState state, bool ended) {
  Metric call_state{"peergate_call_state", "gauge",
                    "The call's state, as the call row's webrtcStatus shows it: 1 for the state "
                    "the call is in.",
                    {}};
  // Every state gets a sample, so the series stay the same as the call moves on: for kRunning the
  // values are 0, 1, 0, 0. A state left out of this list would show as all zeros.
  for (const CallState each :
       {CallState::kReady, CallState::kRunning, CallState::kIdle, CallState::kError}) {
    call_state.samples.push_back({"", std::string("state=\"") + CallStateWord(each) + "\"",
                                  each == state ? "1" : "0"});
  }
  return {
      call_state,
      {"peergate_call_ended",
       "gauge",
       "1 once the process has ended: the file then holds the call's last counters.",
       {{"", "", ended ? "1" : "0"}}},
      {"peergate_build_info",
       "gauge",
       "The peergate that serves the call (always 1; the label says which).",
       {{"", std::string("version=\"") + kVersion + "\"", "1"}}},
  };
}

}  // namespace peergate
