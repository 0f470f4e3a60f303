/*
 * Turns the configured rate constraints into a target rate and a pacer setting, with no
 * measurement involved. The factory passes in the first constraints; a route change or new
 * constraints replace them, and those two events and network availability each return a freshly
 * computed update. The other events return an empty update, which leaves the rates in force as
 * they are.
 */
#include "gateway/peer/fixed_rate_network_controller.h"

#include <algorithm>

namespace peergate {
namespace {

using webrtc::DataRate;
using webrtc::NetworkControlUpdate;
using webrtc::TargetRateConstraints;
using webrtc::TimeDelta;
using webrtc::Timestamp;

class FixedRateNetworkController : public webrtc::NetworkControllerInterface {
 public:
  explicit FixedRateNetworkController(const TargetRateConstraints& constraints)
      : constraints_(constraints) {}

  NetworkControlUpdate OnNetworkAvailability(webrtc::NetworkAvailability message) override {
    // The constructor cannot return an update, so this event can be the first to announce the rate
    // from the initial constraints.
    return Update(message.at_time);
  }
  NetworkControlUpdate OnNetworkRouteChange(webrtc::NetworkRouteChange message) override {
    // Replaced as a whole, not merged: if the new set has no starting rate, the target falls back
    // to kDefaultRate even if the old set had one.
    constraints_ = message.constraints;
    return Update(message.at_time);
  }
  NetworkControlUpdate OnTargetRateConstraints(TargetRateConstraints constraints) override {
    constraints_ = constraints;
    return Update(constraints.at_time);
  }
  NetworkControlUpdate OnProcessInterval(webrtc::ProcessInterval) override { return {}; }
  NetworkControlUpdate OnRemoteBitrateReport(webrtc::RemoteBitrateReport) override { return {}; }
  NetworkControlUpdate OnRoundTripTimeUpdate(webrtc::RoundTripTimeUpdate) override { return {}; }
  NetworkControlUpdate OnSentPacket(webrtc::SentPacket) override { return {}; }
  NetworkControlUpdate OnReceivedPacket(webrtc::ReceivedPacket) override { return {}; }
  NetworkControlUpdate OnStreamsConfig(webrtc::StreamsConfig) override { return {}; }
  NetworkControlUpdate OnTransportLossReport(webrtc::TransportLossReport) override { return {}; }
  NetworkControlUpdate OnTransportPacketsFeedback(webrtc::TransportPacketsFeedback) override {
    return {};
  }
  NetworkControlUpdate OnNetworkStateEstimate(webrtc::NetworkStateEstimate) override {
    return {};
  }

 private:
  // The minimum is applied last and so wins over a smaller maximum. With no starting rate, a
  // maximum of 64 kbps turns the default 300 into 64, and a minimum of 100 then raises it to 100.
  // An absent or infinite maximum sets no limit.
  DataRate Target() const {
    DataRate rate = constraints_.starting_rate.value_or(
        FixedRateNetworkControllerFactory::kDefaultRate);
    if (constraints_.max_data_rate && constraints_.max_data_rate->IsFinite()) {
      rate = std::min(rate, *constraints_.max_data_rate);
    }
    if (constraints_.min_data_rate) {
      rate = std::max(rate, *constraints_.min_data_rate);
    }
    return rate;
  }

  NetworkControlUpdate Update(Timestamp at_time) const {
    const DataRate target = Target();
    NetworkControlUpdate update;
    webrtc::TargetTransferRate rate;
    rate.at_time = at_time;
    rate.target_rate = target;
    rate.stable_target_rate = target;
    rate.network_estimate.at_time = at_time;
    // The estimate repeats the target, since nothing here measures the link.
    rate.network_estimate.bandwidth = target;
    update.target_rate = rate;
    webrtc::PacerConfig pacer;
    pacer.at_time = at_time;
    pacer.time_window = TimeDelta::Seconds(1);
    // The pacer's rate is data_window over time_window. For a target of 300 kbps that is 300 x 2.5
    // x 1 s = 750 kbit, or 93,750 bytes in each second.
    pacer.data_window = target * FixedRateNetworkControllerFactory::kPacingFactor * pacer.time_window;
    // Zero, so the pacer is never asked to fill spare rate with padding.
    pacer.pad_window = webrtc::DataSize::Zero();
    update.pacer_config = pacer;
    return update;
  }

  TargetRateConstraints constraints_;
};

}  // namespace

std::unique_ptr<webrtc::NetworkControllerInterface> FixedRateNetworkControllerFactory::Create(
    webrtc::NetworkControllerConfig config) {
  // Only the constraints are taken from the config.
  return std::make_unique<FixedRateNetworkController>(config.constraints);
}

TimeDelta FixedRateNetworkControllerFactory::GetProcessInterval() const {
  return TimeDelta::PlusInfinity();
}

}  // namespace peergate
