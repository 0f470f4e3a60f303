/*
 * Works out from a statistics report whether the call's media has its keys. The transport ids
 * named by the RTP streams select which transports matter, and their DTLS states and SRTP ciphers
 * are reduced to one answer. The offered profile names come separately, from default crypto
 * options.
 */
#include "gateway/peer/media_keys.h"

#include <set>

#include "api/crypto/crypto_options.h"
#include "api/stats/rtcstats_objects.h"
#include "rtc_base/ssl_stream_adapter.h"

namespace {

// The transports that carry the call's RTP streams; a data channel's own
// transport, which needs no SRTP, is not one of them.
template <typename Stream>
void AddTransportsOf(const webrtc::RTCStatsReport& report, std::set<std::string>* ids) {
  for (const Stream* stream : report.GetStatsOfType<Stream>()) {
    if (stream->transport_id.is_defined()) ids->insert(*stream->transport_id);
  }
}

std::set<std::string> MediaTransports(const webrtc::RTCStatsReport& report) {
  std::set<std::string> ids;
  AddTransportsOf<webrtc::RTCInboundRTPStreamStats>(report, &ids);
  AddTransportsOf<webrtc::RTCOutboundRTPStreamStats>(report, &ids);
  return ids;
}

}  // namespace

MediaKeys ReadMediaKeys(const webrtc::RTCStatsReport& report) {
  const std::set<std::string> media_transports = MediaTransports(report);
  MediaKeys keys = MediaKeys::kUnknown;
  for (const webrtc::RTCTransportStats* transport :
       report.GetStatsOfType<webrtc::RTCTransportStats>()) {
    // Until a stream names a transport, the set is empty and every transport counts. Transports
    // without a reported state are skipped.
    if (!transport->dtls_state.is_defined() ||
        (!media_transports.empty() && media_transports.count(transport->id()) == 0)) {
      continue;
    }
    const std::string& state = *transport->dtls_state;
    if (state == "failed") return MediaKeys::kDtlsFailed;
    if (state == "connected") {
      if (!transport->srtp_cipher.is_defined()) return MediaKeys::kNoSrtpProfile;
      // Does not return yet: a later media transport may have failed or lack a cipher, and either
      // outcome overrides this one.
      keys = MediaKeys::kKeyed;
    }
  }
  return keys;
}

std::string OfferedSrtpProfiles() {
  std::string names;
  for (int suite : webrtc::CryptoOptions().GetSupportedDtlsSrtpCryptoSuites()) {
    if (!names.empty()) names += ", ";
    names += rtc::SrtpCryptoSuiteToName(suite);
  }
  return names;
}
