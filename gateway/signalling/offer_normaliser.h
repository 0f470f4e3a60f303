#ifndef GATEWAY_SIGNALLING_OFFER_NORMALISER_H_
#define GATEWAY_SIGNALLING_OFFER_NORMALISER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A peer's offer without the lines that the call does not use and that
// would otherwise get the offer refused or warned about, before it is
// checked (offer_check) and the media library parses it. Only whole lines
// go; every other byte stays as the peer sent it.
//
// - Stream and track ids (a=msid, and a=ssrc's msid) that are not one or two
//   identifiers of 1 to 64 token characters (RFC 8830), such as webrtcbin's
//   "user1@host-2 webrtctransceiver0": the call takes the peer's one audio
//   track whatever its stream is called, and such ids have no safe place in
//   the library's texts.
// - RTP header extensions (a=extmap) of an audio section that the call
//   cannot negotiate, such as Firefox's csrc-audio-level: the answer leaves
//   them out anyway, and the library warns about each.
// - RTCP candidates (a=candidate of component 2), which Firefox gathers: the
//   call always multiplexes RTCP with RTP on component 1, and the library
//   warns about each.
namespace peergate {

struct NormalisedOffer {
  std::string sdp;
  // The peer's line number (from 1) of each line of `sdp`, in order.
  std::vector<size_t> peer_lines;
  size_t stream_ids = 0;
  size_t header_extensions = 0;
  size_t rtcp_candidates = 0;

  // The peer's line number of line `line` (from 1) of `sdp`; 0 for none.
  size_t PeerLine(size_t line) const;
  // The number (from 1) of the first line of `sdp` that reads `text`
  // (without its line end); 0 for none.
  size_t LineNumberOf(std::string_view text) const;
  bool Changed() const { return stream_ids + header_extensions + rtcp_candidates != 0; }
};

// `sdp`'s lines end in CR LF or LF. `header_extensions` are the URIs of the
// header extensions that the call's audio can negotiate.
NormalisedOffer NormaliseOffer(std::string_view sdp,
                               const std::vector<std::string>& header_extensions);

// One or two identifiers of 1 to 64 token characters, separated by a space
// (RFC 8830's msid-id and msid-appdata).
bool IsMsid(std::string_view text);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_OFFER_NORMALISER_H_
