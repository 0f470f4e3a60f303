#ifndef GATEWAY_STATISTICS_CALL_STATISTICS_H_
#define GATEWAY_STATISTICS_CALL_STATISTICS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "api/stats/rtc_stats_report.h"
#include "audio_bridge/bridge_counters.h"

// What a call has done so far, from the bridge's counters and the peer
// connection's statistics report, in the terms that the operator sees.
namespace peergate {

// The call's audio RTP one way (summed over its audio streams).
struct RtpFlow {
  uint64_t packets = 0;
  uint64_t bytes = 0;
  // As the receiving end reports them (for the way to the browser, in its
  // RTCP receiver reports): absent until it has.
  std::optional<int64_t> packets_lost;  // may fall again: duplicates count against losses
  std::optional<double> jitter_s;
};

struct IceEndpoint {
  std::string address;  // an IP address, or a .local name for the browser's host
  int port = 0;
  std::string type;  // host, srflx, prflx, relay
};

// The candidate pair that carries the call.
struct CandidatePair {
  IceEndpoint local;
  IceEndpoint remote;
  std::string protocol;  // udp or tcp
};

struct CallStatistics {
  // The capture clock's counters among them.
  webrtc::BridgeCounts device;
  RtpFlow to_browser;
  RtpFlow from_browser;
  // The ICE consent checks' latest round trip on the selected pair.
  std::optional<double> round_trip_s;
  std::optional<CandidatePair> candidate_pair;
};

// `device` as read, the rest from `report` (which may be absent: then only
// the device's counts are there).
CallStatistics ReadCallStatistics(const webrtc::BridgeCounts& device,
                                  const webrtc::RTCStatsReport* report);

}  // namespace peergate

#endif  // GATEWAY_STATISTICS_CALL_STATISTICS_H_
