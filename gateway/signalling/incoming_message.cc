/*
 * Turns a browser's text into a message kind and its "data" value, then takes the members of an
 * offer or a candidate out of that value. Callers run ReadIncomingMessage first and pass its data
 * to the reader that fits the kind.
 */
#include "gateway/signalling/incoming_message.h"

#include <json/reader.h>

#include <exception>

#include "gateway/signalling/json_members.h"

namespace peergate {

MessageKind ReadIncomingMessage(const char* text, Json::Value* data) {
  if (text == nullptr || data == nullptr) {
    return MessageKind::kIgnored;
  }
  Json::Value root;
  try {
    Json::Reader reader;
    if (!reader.parse(std::string(text), root, true)) {
      return MessageKind::kNotJson;
    }
  } catch (const std::exception&) {
    // The reader throws on nesting deeper than its stack limit; to a sender
    // that is just another text that is not a message.
    return MessageKind::kNotJson;
  }
  std::string event;
  if (!GetStringFromJsonObject(root, "event", &event) || event.empty()) {
    return MessageKind::kIgnored;
  }
  Json::Value found;
  GetValueFromJsonObject(root, "data", &found);
  // A missing "data" leaves found null, so this one test covers it along with null, {} and []. A
  // scalar is not empty and gets through.
  if (found.empty()) {
    return MessageKind::kIgnored;
  }
  MessageKind kind;
  if (event == "offer") {
    kind = MessageKind::kOffer;
  } else if (event == "candidate") {
    kind = MessageKind::kCandidate;
  } else {
    return MessageKind::kIgnored;
  }
  *data = std::move(found);
  return kind;
}

OfferMembers ReadOfferMembers(const Json::Value& data, std::string* type, std::string* sdp) {
  // The type is stored before it is compared, so it may be overwritten even when the offer is
  // refused.
  if (type == nullptr || sdp == nullptr || !GetStringFromJsonObject(data, "type", type) ||
      *type != "offer") {
    return OfferMembers::kNotAnOffer;
  }
  if (!GetStringFromJsonObject(data, "sdp", sdp)) {
    return OfferMembers::kNoSdp;
  }
  return OfferMembers::kComplete;
}

bool ReadCandidateMembers(const Json::Value& data, std::string* sdp_mid, int* sdp_mline_index,
                          std::string* candidate) {
  // Reading stops at the first absent member; on false, the outputs before it may already be set.
  return GetStringFromJsonObject(data, "sdpMid", sdp_mid) &&
         GetIntFromJsonObject(data, "sdpMLineIndex", sdp_mline_index) &&
         GetStringFromJsonObject(data, "candidate", candidate);
}

}  // namespace peergate
