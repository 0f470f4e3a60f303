/*
 * Checks ReadCallStatistics against reports built by hand, with no peer connection. CallReport
 * links its entries by id as a real report does, and the first test follows each expected value
 * back to the entry it must come from. The second covers the absent cases: no report at all, and
 * one whose candidate ids lead nowhere useful.
 */
#include "gateway/statistics/call_statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/stats/rtcstats_objects.h"

namespace peergate {
namespace {

// Adds an empty entry and returns it for the caller to fill. The report owns the entry from then
// on, so the pointer is good only while the report lives.
template <typename Stats>
Stats* Add(webrtc::RTCStatsReport& report, const char* id) {
  auto stats = std::make_unique<Stats>(id, 0);
  Stats* added = stats.get();
  report.AddStats(std::move(stats));
  return added;
}

// A report as the library makes it for a bundled call with audio both ways
// and a video section that carries nothing.
rtc::scoped_refptr<webrtc::RTCStatsReport> CallReport() {
  auto report = webrtc::RTCStatsReport::Create();
  auto* out = Add<webrtc::RTCOutboundRTPStreamStats>(*report, "OTA1");
  out->kind = "audio";
  out->packets_sent = 500;
  out->bytes_sent = 40000;
  // Given counts of its own so that a sum that took in video would show: 507 packets and 47000
  // bytes instead of 500 and 40000.
  auto* video_out = Add<webrtc::RTCOutboundRTPStreamStats>(*report, "OTV2");
  video_out->kind = "video";
  video_out->packets_sent = 7;
  video_out->bytes_sent = 7000;
  // Loss and jitter towards the browser are known only at its end, so they sit in this entry and
  // not in the outbound one.
  auto* remote = Add<webrtc::RTCRemoteInboundRtpStreamStats>(*report, "RIA1");
  remote->kind = "audio";
  remote->packets_lost = 3;
  remote->jitter = 0.004;
  auto* in = Add<webrtc::RTCInboundRTPStreamStats>(*report, "ITA3");
  in->kind = "audio";
  in->packets_received = 490;
  in->bytes_received = 39000;
  in->packets_lost = -1;  // a duplicate more than losses
  in->jitter = 0.002;
  // The selected pair is reached by ids: T0 names CP1, and CP1 names IL and IR.
  auto* transport = Add<webrtc::RTCTransportStats>(*report, "T0");
  transport->selected_candidate_pair_id = "CP1";
  auto* pair = Add<webrtc::RTCIceCandidatePairStats>(*report, "CP1");
  pair->local_candidate_id = "IL";
  pair->remote_candidate_id = "IR";
  pair->current_round_trip_time = 0.012;
  auto* local = Add<webrtc::RTCLocalIceCandidateStats>(*report, "IL");
  local->address = "198.18.0.1";
  local->port = 50000;
  local->candidate_type = "host";
  // Set on the local candidate only, so the pair's protocol can come from nowhere else.
  local->protocol = "udp";
  auto* browser = Add<webrtc::RTCRemoteIceCandidateStats>(*report, "IR");
  browser->address = "0d3b7f5e-4c1a-4b0e-9a53-1d2a5c7e9f10.local";
  browser->port = 61000;
  browser->candidate_type = "host";
  return report;
}

TEST(CallStatisticsTest, ReadsTheAudioBothWaysAndTheSelectedPair) {
  webrtc::BridgeCounts device;
  device.datagrams_sent = 1234;
  const CallStatistics statistics = ReadCallStatistics(device, CallReport().get());
  EXPECT_EQ(statistics.device.datagrams_sent, 1234u);
  EXPECT_EQ(statistics.to_browser.packets, 500u);
  EXPECT_EQ(statistics.to_browser.bytes, 40000u);
  EXPECT_EQ(statistics.to_browser.packets_lost, 3);
  EXPECT_EQ(statistics.to_browser.jitter_s, 0.004);
  EXPECT_EQ(statistics.from_browser.packets, 490u);
  EXPECT_EQ(statistics.from_browser.bytes, 39000u);
  // The sign must survive: read as unsigned, -1 would become a huge loss.
  EXPECT_EQ(statistics.from_browser.packets_lost, -1);
  EXPECT_EQ(statistics.from_browser.jitter_s, 0.002);
  EXPECT_EQ(statistics.round_trip_s, 0.012);
  // An assertion that stops the test, since the lines below dereference the optional.
  ASSERT_TRUE(statistics.candidate_pair.has_value());
  EXPECT_EQ(statistics.candidate_pair->local.address, "198.18.0.1");
  EXPECT_EQ(statistics.candidate_pair->local.port, 50000);
  EXPECT_EQ(statistics.candidate_pair->remote.address,
            "0d3b7f5e-4c1a-4b0e-9a53-1d2a5c7e9f10.local");
  EXPECT_EQ(statistics.candidate_pair->remote.type, "host");
  EXPECT_EQ(statistics.candidate_pair->protocol, "udp");
}

TEST(CallStatisticsTest, WhatIsNotReportedYetStaysAbsent) {
  // Plain counts start at 0, while the optional values stay empty, so that not yet known differs
  // from a measured zero.
  const CallStatistics before_any_report = ReadCallStatistics({}, nullptr);
  EXPECT_EQ(before_any_report.to_browser.packets, 0u);
  EXPECT_FALSE(before_any_report.to_browser.jitter_s.has_value());
  EXPECT_FALSE(before_any_report.round_trip_s.has_value());
  EXPECT_FALSE(before_any_report.candidate_pair.has_value());

  // A pair that names a candidate the report does not hold.
  auto report = webrtc::RTCStatsReport::Create();
  auto* transport = Add<webrtc::RTCTransportStats>(*report, "T0");
  transport->selected_candidate_pair_id = "CP1";
  auto* pair = Add<webrtc::RTCIceCandidatePairStats>(*report, "CP1");
  // T0 is in the report but is the transport, so finding an entry by this id is not enough: its
  // type has to fit as well.
  pair->local_candidate_id = "T0";
  pair->remote_candidate_id = "gone";
  const CallStatistics half = ReadCallStatistics({}, report.get());
  EXPECT_FALSE(half.candidate_pair.has_value());
  EXPECT_FALSE(half.to_browser.packets_lost.has_value());
}

}  // namespace
}  // namespace peergate
