#ifndef GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_
#define GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_

#include <cstddef>
#include <string>

// The texts that the gateway sends to the browser, in the styled JSON form.
namespace peergate {

// {"event": "answer", "data": {"type": type, "sdp": sdp}}
std::string AnswerMessageText(const std::string& type, const std::string& sdp);

// {"event": "candidate", "data": {"sdpMid", "sdpMLineIndex", "candidate"}}
std::string CandidateMessageText(const std::string& sdp_mid, int sdp_mline_index,
                                 const std::string& candidate);

// The reason of an "error" message about an offer that cannot be taken,
// and the words of the close that follows it.
inline constexpr char kOfferRefusedReason[] = "offer refused";

// {"event": "error", "data": {"reason": "offer refused", "line": line,
// "text": text, "description": description}}: the peer's offer cannot be
// taken because of its line `line` (from 1; none when 0), whose text is
// `text`, for what `description` says.
std::string OfferRefusedMessageText(size_t line, const std::string& text,
                                    const std::string& description);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_
