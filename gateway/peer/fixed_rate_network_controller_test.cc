/*
 * Checks a rate controller whose output follows its constraints rather than the traffic it is told
 * of. The factory builds it from a config, the test feeds it events, and the optional fields of
 * each returned NetworkControlUpdate show whether anything is to change. One test walks a table of
 * constraints and expects a target and a pacer setting; the other sends packets, reports and a
 * process step and expects neither.
 */
#include "gateway/peer/fixed_rate_network_controller.h"

#include <gtest/gtest.h>

#include <optional>

namespace peergate {
namespace {

using webrtc::DataRate;
using webrtc::NetworkControlUpdate;
using webrtc::TargetRateConstraints;
using webrtc::Timestamp;

// An argument of nullopt leaves its field as the struct initialises it, which is how the table
// expresses a missing bound or starting rate.
TargetRateConstraints Constraints(std::optional<int> starting_kbps, std::optional<int> min_kbps,
                                  std::optional<int> max_kbps) {
  TargetRateConstraints constraints;
  constraints.at_time = Timestamp::Millis(1);
  if (starting_kbps) constraints.starting_rate = DataRate::KilobitsPerSec(*starting_kbps);
  if (min_kbps) constraints.min_data_rate = DataRate::KilobitsPerSec(*min_kbps);
  if (max_kbps) constraints.max_data_rate = DataRate::KilobitsPerSec(*max_kbps);
  return constraints;
}

// The target is the starting rate kept within the bounds, whichever event
// brings the constraints; the pacer may send 2.5 times it and pads nothing.
TEST(FixedRateNetworkControllerTest, TargetsTheStartingRateWithinTheBounds) {
  struct Case {
    const char* name;
    TargetRateConstraints constraints;
    int target_kbps;
  };
  // 64 lies within 10 to 500 and stays; over a maximum of 40 it becomes 40; 8 under a minimum of
  // 10 becomes 10. With nothing set the target is 300.
  const Case cases[] = {
      {"starting rate", Constraints(64, 10, 500), 64},
      {"above the maximum", Constraints(64, 10, 40), 40},
      {"below the minimum", Constraints(8, 10, 500), 10},
      {"no starting rate", Constraints(std::nullopt, std::nullopt, std::nullopt), 300},
      {"no maximum", Constraints(700, 10, std::nullopt), 700},
  };
  FixedRateNetworkControllerFactory factory;
  for (const Case& c : cases) {
    webrtc::NetworkControllerConfig config;
    config.constraints = c.constraints;
    auto controller = factory.Create(config);
    webrtc::NetworkAvailability available;
    available.at_time = Timestamp::Millis(2);
    available.network_available = true;
    // The first update rests on the constraints given at creation, the second on the same ones
    // arriving as an event, so both must carry the same numbers.
    for (const NetworkControlUpdate& update :
         {controller->OnNetworkAvailability(available),
          controller->OnTargetRateConstraints(c.constraints)}) {
      // ASSERT, since the next lines dereference the optional; a failure ends the test and leaves
      // the remaining cases unrun.
      ASSERT_TRUE(update.target_rate) << c.name;
      EXPECT_EQ(update.target_rate->target_rate.kbps(), c.target_kbps) << c.name;
      EXPECT_EQ(update.target_rate->stable_target_rate.kbps(), c.target_kbps) << c.name;
      ASSERT_TRUE(update.pacer_config) << c.name;
      // In bits per second: 64 kbps gives 64 * 2500 = 160000, which is 2.5 times 64000.
      EXPECT_EQ(update.pacer_config->data_rate().bps(), c.target_kbps * 2500) << c.name;
      EXPECT_TRUE(update.pacer_config->pad_rate().IsZero()) << c.name;
      EXPECT_FALSE(update.congestion_window) << c.name;
      EXPECT_TRUE(update.probe_cluster_configs.empty()) << c.name;
    }
  }
}

// Nothing a packet or a report says changes anything, and no process step
// is asked for.
TEST(FixedRateNetworkControllerTest, IgnoresPacketsReportsAndTime) {
  FixedRateNetworkControllerFactory factory;
  EXPECT_TRUE(factory.GetProcessInterval().IsPlusInfinity());
  webrtc::NetworkControllerConfig config;
  config.constraints = Constraints(64, 10, 500);
  auto controller = factory.Create(config);
  webrtc::SentPacket sent;
  sent.send_time = Timestamp::Millis(5);
  // Half the packets lost (50 of 100) and a round trip of two seconds: signs of congestion that an
  // adaptive controller would react to.
  webrtc::TransportLossReport loss;
  loss.packets_lost_delta = 50;
  loss.packets_received_delta = 50;
  webrtc::RoundTripTimeUpdate round_trip;
  round_trip.round_trip_time = webrtc::TimeDelta::Seconds(2);
  for (const NetworkControlUpdate& update :
       {controller->OnSentPacket(sent), controller->OnTransportLossReport(loss),
        controller->OnRoundTripTimeUpdate(round_trip),
        controller->OnProcessInterval(webrtc::ProcessInterval()),
        controller->OnReceivedPacket(webrtc::ReceivedPacket()),
        controller->OnRemoteBitrateReport(webrtc::RemoteBitrateReport()),
        controller->OnTransportPacketsFeedback(webrtc::TransportPacketsFeedback()),
        controller->OnStreamsConfig(webrtc::StreamsConfig())}) {
    EXPECT_FALSE(update.target_rate);
    EXPECT_FALSE(update.pacer_config);
    EXPECT_FALSE(update.congestion_window);
  }
  // And the rate stays where it was.
  const NetworkControlUpdate after = controller->OnTargetRateConstraints(config.constraints);
  ASSERT_TRUE(after.target_rate);
  EXPECT_EQ(after.target_rate->target_rate.kbps(), 64);
}

}  // namespace
}  // namespace peergate
