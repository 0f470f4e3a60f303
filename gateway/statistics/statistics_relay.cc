/*
 * Wraps a receiver function in a reference-counted statistics callback: Create moves it in,
 * OnStatsDelivered passes on each non-null report while it is set, and Detach clears it.
 */
#include "gateway/statistics/statistics_relay.h"

#include <utility>

#include "api/make_ref_counted.h"

rtc::scoped_refptr<StatisticsRelay> StatisticsRelay::Create(Receiver receiver) {
  return rtc::make_ref_counted<StatisticsRelay>(std::move(receiver));
}

StatisticsRelay::StatisticsRelay(Receiver receiver) : receiver_(std::move(receiver)) {}

void StatisticsRelay::Detach() {
  receiver_ = nullptr;
}

void StatisticsRelay::OnStatsDelivered(
    const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) {
  if (receiver_ != nullptr && report != nullptr) receiver_(*report);
}
