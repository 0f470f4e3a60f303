#ifndef GATEWAY_STATISTICS_CALL_METRICS_H_
#define GATEWAY_STATISTICS_CALL_METRICS_H_

#include <string>
#include <string_view>
#include <vector>

#include "gateway/statistics/call_statistics.h"

// A call's statistics as named metrics, the one list that both the
// statistics file (prometheus_text.h) and the end-of-call summary line
// (call_summary.h) are written from. docs/operating.md describes each.
namespace peergate {

struct MetricSample {
  std::string suffix;  // after the metric's name: "" or, for a histogram, _bucket, _sum, _count
  std::string labels;  // name="value" pairs, comma-separated, values escaped; may be empty
  std::string value;
};

struct Metric {
  const char* name;
  const char* type;  // counter, gauge or histogram
  const char* help;
  std::vector<MetricSample> samples;
};

// The metrics of `statistics`. Those the peer connection has not reported
// yet (jitter, losses and round trip before the first RTCP, the candidate
// pair before ICE connects) have no samples.
std::vector<Metric> CallMetrics(const CallStatistics& statistics);

// `value` as a label value: backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace peergate

#endif  // GATEWAY_STATISTICS_CALL_METRICS_H_
