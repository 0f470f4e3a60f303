#ifndef GATEWAY_STATISTICS_CALL_STATISTICS_SOURCE_H_
#define GATEWAY_STATISTICS_CALL_STATISTICS_SOURCE_H_

#include "api/scoped_refptr.h"
#include "api/stats/rtc_stats_collector_callback.h"
#include "audio_bridge/bridge_counters.h"
#include "gateway/store/call_state.h"

// What the call's statistics are read from: the peer session, which says so
// by implementing this, so that the statistics need not know the session
// (nor the websocket and database libraries behind it).
//
// Main thread only, but for the bridge's counters.
class CallStatisticsSource {
 public:
  // Asks the peer connection for its statistics; `callback` gets the report
  // on the main thread, inside a later dispatch. False, and no report,
  // without a peer connection.
  virtual bool RequestStatistics(
      rtc::scoped_refptr<webrtc::RTCStatsCollectorCallback> callback) = 0;
  // What the bridge device has counted in this call; any thread may read
  // them.
  virtual const webrtc::BridgeCounters& bridge_counters() const = 0;
  // How the call goes, as the call row shows it.
  virtual peergate::CallState call_state() const = 0;

 protected:
  ~CallStatisticsSource() = default;
};

#endif  // GATEWAY_STATISTICS_CALL_STATISTICS_SOURCE_H_
