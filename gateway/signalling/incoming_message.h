#ifndef GATEWAY_SIGNALLING_INCOMING_MESSAGE_H_
#define GATEWAY_SIGNALLING_INCOMING_MESSAGE_H_

#include <json/value.h>

#include <string>

// Reading the browser's signalling messages: a JSON object
// {"event": ..., "data": {...}}. Only the reading lives here; what the peer
// session does with a message, and what it logs, is its own business.
namespace peergate {

enum class MessageKind {
  kOffer,      // "event" is "offer"; `data` holds its members
  kCandidate,  // "event" is "candidate"
  kNotJson,    // the text does not parse: worth a warning
  kIgnored,    // no usable "event" or "data", or another event: silently dropped
};

// Reads `text` up to its first NUL. Comments are allowed, as is any value at
// the root (which then has no members). `data` receives the "data" value for
// an offer or a candidate.
MessageKind ReadIncomingMessage(const char* text, Json::Value* data);

enum class OfferMembers {
  kComplete,    // `type` is "offer", `sdp` is set
  kNotAnOffer,  // "type" absent or not exactly "offer": dropped silently
  kNoSdp,       // "sdp" absent: worth a warning
};

OfferMembers ReadOfferMembers(const Json::Value& data, std::string* type, std::string* sdp);

// False when "sdpMid", "sdpMLineIndex" or "candidate" is absent.
bool ReadCandidateMembers(const Json::Value& data, std::string* sdp_mid, int* sdp_mline_index,
                          std::string* candidate);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_INCOMING_MESSAGE_H_
