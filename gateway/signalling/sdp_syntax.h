#ifndef GATEWAY_SIGNALLING_SDP_SYNTAX_H_
#define GATEWAY_SIGNALLING_SDP_SYNTAX_H_

#include <cstddef>
#include <string_view>
#include <vector>

// The pieces of SDP grammar that the offer and candidate checks share.
namespace peergate {

// A DNS name is at most 253 bytes in its text form (RFC 1035), each label
// at most 63.
inline constexpr size_t kMaxHostNameBytes = 253;
inline constexpr size_t kMaxHostLabelBytes = 63;

// One or more token characters (RFC 4566 token-char: visible ASCII except
// the separators).
bool IsToken(std::string_view text);

// One or more ice-char (RFC 8839: letters, digits, "+" and "/").
bool IsIceChars(std::string_view text);

// An address a peer may give for itself: an IPv4 or IPv6 literal, or a
// multicast DNS name (labels of letters, digits and hyphens, the last one
// "local"), as browsers hide their addresses behind. Other host names are
// refused: the media library would look them up in the DNS for the peer.
bool IsPeerAddress(std::string_view text);

// The text after the first blank of `text`, or nothing.
std::string_view AfterFirstBlank(std::string_view text);

// `text` split at every `separator`; empty fields are kept.
std::vector<std::string_view> SplitFields(std::string_view text, char separator);

// One line of an SDP text: `text` without its line end (LF, or CR LF),
// `whole` with it.
struct SdpLine {
  std::string_view text;
  std::string_view whole;
};

// The lines of `sdp` in order; a last line without a line end is one too.
std::vector<SdpLine> SdpLines(std::string_view sdp);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_SDP_SYNTAX_H_
