#ifndef GATEWAY_STATISTICS_STATISTICS_RELAY_H_
#define GATEWAY_STATISTICS_STATISTICS_RELAY_H_

#include <functional>

#include "api/scoped_refptr.h"
#include "api/stats/rtc_stats_collector_callback.h"
#include "api/stats/rtc_stats_report.h"

// Hands the peer connection's statistics report to a receiver of the
// gateway's while that is attached. The library holds its callbacks by
// reference and may deliver a report while the peer connection closes, when
// the receiver may be going away, so receivers detach before they go.
//
// Delivered and detached on the main thread, the peer connection's
// signalling thread.
class StatisticsRelay : public webrtc::RTCStatsCollectorCallback {
 public:
  using Receiver = std::function<void(const webrtc::RTCStatsReport& report)>;

  static rtc::scoped_refptr<StatisticsRelay> Create(Receiver receiver);

  // No report reaches the receiver after this.
  void Detach();

  void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override;

 protected:
  explicit StatisticsRelay(Receiver receiver);

 private:
  Receiver receiver_;
};

#endif  // GATEWAY_STATISTICS_STATISTICS_RELAY_H_
