#ifndef GATEWAY_STATISTICS_PROMETHEUS_TEXT_H_
#define GATEWAY_STATISTICS_PROMETHEUS_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/statistics/call_metrics.h"

namespace peergate {

// `metrics` in Prometheus's text exposition format, every sample labelled
// call="CALL_ID": a HELP and a TYPE line per metric, then its samples, as
// the node exporter's textfile collector reads them.
std::string PrometheusText(uint32_t call_id, const std::vector<Metric>& metrics);

}  // namespace peergate

#endif  // GATEWAY_STATISTICS_PROMETHEUS_TEXT_H_
