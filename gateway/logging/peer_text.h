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

// How much of one message a log line holds.
inline constexpr size_t kLineTextBytes = 2048;

// The text of one log line, whoever wrote it (the gateway, the bridge or the
// media library, which quotes peers too: a STUN username, a candidate),
// made safe in the same way: cut past `max_bytes` as PeerText cuts, and
// every byte outside printable ASCII written as \xNN. Backslashes stay as
// they are, so that the gateway's own quotes, made with PeerText already,
// read the same.
std::string LineText(std::string_view text, size_t max_bytes = kLineTextBytes);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_PEER_TEXT_H_
