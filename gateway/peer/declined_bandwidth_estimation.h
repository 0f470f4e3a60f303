#ifndef GATEWAY_PEER_DECLINED_BANDWIDTH_ESTIMATION_H_
#define GATEWAY_PEER_DECLINED_BANDWIDTH_ESTIMATION_H_

#include "api/rtp_transceiver_interface.h"

// The call carries one voice stream at a fixed rate over a LAN, so nothing
// adapts to a bandwidth estimate: what browsers offer only for estimating it
// costs a header extension on every packet, a feedback packet stream and the
// work of both ends for nothing.
namespace peergate {

// Takes the header extensions that only bandwidth estimation uses
// (transport-wide congestion control's sequence numbers, the absolute send
// time) out of what `transceiver` negotiates, so that the answer leaves them
// out. The browser then sends no transport-wide feedback either: it has no
// sequence numbers to report on. Returns whether the library took the set.
bool DeclineBandwidthEstimation(webrtc::RtpTransceiverInterface& transceiver);

}  // namespace peergate

#endif  // GATEWAY_PEER_DECLINED_BANDWIDTH_ESTIMATION_H_
