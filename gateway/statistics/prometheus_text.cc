/*
 * Writes each metric as its two header lines and then its samples, in the order given.
 */
#include "gateway/statistics/prometheus_text.h"

namespace peergate {

std::string PrometheusText(uint32_t call_id, const std::vector<Metric>& metrics) {
  const std::string call_label = "call=\"" + std::to_string(call_id) + "\"";
  std::string text;
  for (const Metric& metric : metrics) {
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
    text += std::string("# TYPE ") + metric.name + " " + metric.type + "\n";
    for (const MetricSample& sample : metric.samples) {
      text += metric.name + sample.suffix + "{" + call_label;
      // The call label leads, so a sample's own labels need a comma before them; without any, the
      // braces hold just call="42".
      if (!sample.labels.empty()) text += "," + sample.labels;
      text += "} " + sample.value + "\n";
    }
  }
  return text;
}

}  // namespace peergate
