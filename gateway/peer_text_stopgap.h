#ifndef GATEWAY_PEER_TEXT_STOPGAP_H_
#define GATEWAY_PEER_TEXT_STOPGAP_H_

#include <string>
#include <string_view>

namespace peergate {

// Stopgap for the refused candidate and offer warnings until the shared
// escaping of peer text (gateway/peer_text.h) is on this branch; it is then
// replaced by that. `text` with every byte outside printable ASCII and the
// backslash written as \xNN, cut after 200 bytes with the full length
// stated, so that a peer can neither start a log line of its own nor reach
// the operator's terminal.
std::string EscapedPeerTextStopgap(std::string_view text);

}  // namespace peergate

#endif  // GATEWAY_PEER_TEXT_STOPGAP_H_
