#ifndef GATEWAY_PEER_MEDIA_KEYS_H_
#define GATEWAY_PEER_MEDIA_KEYS_H_

#include <string>

#include "api/stats/rtc_stats_report.h"

// Whether the DTLS handshake gave the call the keys for its media. ICE can
// connect, and the handshake complete, with no SRTP profile in common; the
// media library then drops every packet each way and says so only in its
// log. Its statistics tell: a DTLS transport that is connected names its
// SRTP cipher, or has none.
enum class MediaKeys {
  kUnknown,        // no transport connected or failed yet (or an older report)
  kKeyed,          // connected, with an SRTP cipher
  kDtlsFailed,     // a transport's handshake failed
  kNoSrtpProfile,  // connected, without an SRTP cipher
};

MediaKeys ReadMediaKeys(const webrtc::RTCStatsReport& report);

// The SRTP profiles that the gateway offers in its handshake, by name,
// separated by ", ".
std::string OfferedSrtpProfiles();

#endif  // GATEWAY_PEER_MEDIA_KEYS_H_
