#ifndef GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_
#define GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_

#include <string>

// The texts that the gateway sends to the browser, in the styled JSON form.
namespace peergate {

// {"event": "answer", "data": {"type": type, "sdp": sdp}}
std::string AnswerMessageText(const std::string& type, const std::string& sdp);

// {"event": "candidate", "data": {"sdpMid", "sdpMLineIndex", "candidate"}}
std::string CandidateMessageText(const std::string& sdp_mid, int sdp_mline_index,
                                 const std::string& candidate);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_OUTGOING_MESSAGE_H_
