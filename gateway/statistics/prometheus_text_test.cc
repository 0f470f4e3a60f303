/*
 * Runs made-up statistics through CallMetrics and then through each of the two text writers, so
 * the metric names, the order and the number formats are checked along with the layout. The first
 * test looks for exact pieces of the exposition text and then accounts for every line of it; the
 * second does the same kind of search on the summary line.
 */
#include "gateway/statistics/prometheus_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/statistics/call_metrics.h"
#include "gateway/statistics/call_summary.h"

namespace peergate {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The whole text parses with a real Prometheus parser in the call test;
// here, what that cannot show from one call: every sample's call label,
// cumulative buckets, escaped peer text and metrics without samples yet.
TEST(PrometheusTextTest, WritesEverySampleWithItsCall) {
  CallStatistics statistics;
  statistics.device.datagrams_sent = 10;
  // Counts per bucket, not yet cumulative. The running sums are 5, 6, 6, 6, 6, 6, 7, 10, which
  // gives the 7 at 0.01 and the 10 at +Inf expected below.
  statistics.device.sends_by_lateness = {5, 1, 0, 0, 0, 0, 1, 3};
  // In microseconds; the text has seconds, so 2.5.
  statistics.device.lateness_sum_us = 2500000;
  // The remote address holds a quote, a backslash and a line feed, the three characters that a
  // label value must escape.
  statistics.candidate_pair =
      CandidatePair{{"198.18.0.1", 5000, "host"}, {"a\"b\\c\nd.local", 6000, "host"}, "udp"};
  const std::string text = PrometheusText(42, CallMetrics(statistics));

  EXPECT_TRUE(Contains(text,
                       "# TYPE peergate_device_datagrams_sent_total counter\n"
                       "peergate_device_datagrams_sent_total{call=\"42\"} 10\n"));
  EXPECT_TRUE(
      Contains(text,
               "peergate_play_send_lateness_seconds_bucket{call=\"42\",le=\"0.0001\"} 5\n"
               "peergate_play_send_lateness_seconds_bucket{call=\"42\",le=\"0.00025\"} 6\n"));
  EXPECT_TRUE(Contains(text,
                       "_bucket{call=\"42\",le=\"0.01\"} 7\n"
                       "peergate_play_send_lateness_seconds_bucket{call=\"42\",le=\"+Inf\"} 10\n"
                       "peergate_play_send_lateness_seconds_sum{call=\"42\"} 2.5\n"
                       "peergate_play_send_lateness_seconds_count{call=\"42\"} 10\n"));
  EXPECT_TRUE(Contains(text, "remote=\"a\\\"b\\\\c\\nd.local:6000\""));
  // No RTCP yet: the family is declared, with no sample.
  EXPECT_TRUE(Contains(text, "# TYPE peergate_rtp_jitter_seconds gauge\n# HELP"));
  EXPECT_FALSE(Contains(text, "peergate_round_trip_time_seconds{"));
  size_t lines = 0;
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
  size_t labelled = 0;
  for (size_t at = 0; (at = text.find("{call=\"42\"", at)) != std::string::npos; ++at) ++labelled;
  // The text's first line is a comment with no line feed before it, so this search misses it; the
  // 1 added below makes up for it. A raw line feed inside a label would add a line that is neither
  // labelled nor a comment and break the sum.
  size_t comments = 0;
  for (size_t at = 0; (at = text.find("\n#", at)) != std::string::npos; ++at) ++comments;
  EXPECT_EQ(labelled + comments + 1, lines) << text;
}

TEST(PrometheusTextTest, TheSummaryLeavesTheBucketsOut) {
  CallStatistics statistics;
  statistics.device.datagrams_sent = 10;
  const std::string summary = CallSummaryText(CallMetrics(statistics));
  EXPECT_TRUE(summary.starts_with("peergate_device_datagrams_sent_total=10 "));
  // A histogram that has seen nothing still reports its count, as 0.
  EXPECT_TRUE(Contains(summary, " peergate_play_send_lateness_seconds_count=0 "));
  EXPECT_TRUE(Contains(summary, " peergate_rtp_packets_total{direction=\"from_browser\"}=0"));
  EXPECT_FALSE(Contains(summary, "_bucket"));
  EXPECT_FALSE(Contains(summary, "\n"));
}

}  // namespace
}  // namespace peergate
