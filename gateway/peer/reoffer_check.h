#ifndef GATEWAY_PEER_REOFFER_CHECK_H_
#define GATEWAY_PEER_REOFFER_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "api/jsep.h"
#include "api/media_types.h"

// A later offer in a running call is taken only when answering it cannot
// tear down what runs: the call's ICE session, its DTLS session and its
// audio m-line stay what the first offer made them. An ICE restart would
// drop the checked connection for one nobody has checked (and an offer from
// anyone but the browser never connects it), a changed or removed audio
// m-line would end the call's audio, and the media library refuses a
// changed m-line outright, which once ended the call in 'error'. An added
// m-line is taken only in the bundle of the call's audio: one with a
// transport of its own makes the library build a transport nobody checks,
// and the answer's failure once ended the call.
namespace peergate {

// What the first offer of the call fixed.
struct FirstOffer {
  struct MLine {
    std::string mid;
    cricket::MediaType media_type;
  };
  struct Transport {
    std::string mid;  // of the m-line the transport belongs to
    std::string ice_ufrag;
    std::string ice_pwd;
    std::string fingerprint;  // algorithm and digest, empty without one
  };
  std::vector<MLine> mlines;
  // The m-line of the call's audio: the first audio m-line not rejected.
  std::optional<size_t> audio_mline;
  std::vector<Transport> transports;
};

FirstOffer FirstOfferOf(const webrtc::SessionDescriptionInterface& offer);

enum class ReofferFault {
  kNone,
  kAnswerPending,  // the previous offer is still being answered
  kMLineChanged,   // an m-line of the first offer is missing, or has another mid or media
  kAudioRejected,  // the call's audio m-line is rejected (port 0)
  kIceRestart,     // new ICE credentials on one of the call's transports
  kDtlsChanged,    // another fingerprint on one of the call's transports
  kOwnTransport,   // an added m-line outside the bundle of the call's audio
};

ReofferFault CheckReoffer(const FirstOffer& first,
                          const webrtc::SessionDescriptionInterface& offer);

// Why the offer was refused, for its warning.
const char* ReofferFaultText(ReofferFault fault);

}  // namespace peergate

#endif  // GATEWAY_PEER_REOFFER_CHECK_H_
