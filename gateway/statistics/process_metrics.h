#ifndef GATEWAY_STATISTICS_PROCESS_METRICS_H_
#define GATEWAY_STATISTICS_PROCESS_METRICS_H_

#include <vector>

#include "gateway/statistics/call_metrics.h"
#include "gateway/store/call_state.h"

namespace peergate {

// What the statistics file says beside the call's counters: the call's
// state (one sample per state word, 1 for the state it is in, as
// Prometheus writes an enumeration), whether the process has ended (the
// file it leaves holds the call's last counters), and the build.
std::vector<Metric> ProcessMetrics(CallState state, bool ended);

}  // namespace peergate

#endif  // GATEWAY_STATISTICS_PROCESS_METRICS_H_
