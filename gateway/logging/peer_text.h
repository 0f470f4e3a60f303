#ifndef GATEWAY_LOGGING_PEER_TEXT_H_
#define GATEWAY_LOGGING_PEER_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace peergate {

// How much of one text from a peer a log line quotes. A signalling message
// may be 64 KiB; the head is enough to recognise it.
inline constexpr size_t kPeerTextLogBytes = 200;

// `text`, which came from a peer (a websocket message, a header, a field of
// an offer or a candidate), made safe for one log line: every byte outside
// printable ASCII (control bytes such as line feed and ESC, DEL, and every
// byte from 0x80 on) and the backslash itself are written as \xNN, so that
// a peer can neither start a line of its own nor send commands to the
// operator's terminal. Past `max_bytes` of the original the text is cut
// and the rest is stated as the full length: "head... (70000 bytes)".
std::string PeerText(std::string_view text, size_t max_bytes = kPeerTextLogBytes);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_PEER_TEXT_H_
