/*
 * Joins the metrics' samples into one line of text for the log.
 */
#include "gateway/statistics/call_summary.h"

namespace peergate {

std::string CallSummaryText(const std::vector<Metric>& metrics) {
  std::string text;
  for (const Metric& metric : metrics) {
    for (const MetricSample& sample : metric.samples) {
      // Only the buckets are dropped; a histogram's _count still shows how many values it took.
      if (sample.suffix == "_bucket") continue;
      if (!text.empty()) text += " ";
      text += metric.name + sample.suffix;
      if (!sample.labels.empty()) text += "{" + sample.labels + "}";
      text += "=" + sample.value;
    }
  }
  return text;
}

}  // namespace peergate
