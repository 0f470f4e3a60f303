#ifndef GATEWAY_STATISTICS_CALL_SUMMARY_H_
#define GATEWAY_STATISTICS_CALL_SUMMARY_H_

#include <string>
#include <vector>

#include "gateway/statistics/call_metrics.h"

namespace peergate {

// The end-of-call line's text after its fixed head: each sample of
// `metrics` but the histogram's buckets, as name{labels}=value, separated
// by blanks, in the statistics file's names.
std::string CallSummaryText(const std::vector<Metric>& metrics);

}  // namespace peergate

#endif  // GATEWAY_STATISTICS_CALL_SUMMARY_H_
