/*
 * Builds the JSON texts sent to the browser. Each public function fills a "data" object with its
 * own members, and EnvelopeText wraps it with the event's name and writes it out, so the outer
 * shape is set in one place.
 */
#include "gateway/signalling/outgoing_message.h"

#include <json/value.h>

#include "gateway/signalling/styled_json.h"

namespace peergate {
namespace {

// Takes `data` by value so that callers can move it in; an SDP text is then not copied again on
// its way into the envelope.
std::string EnvelopeText(const char* event, Json::Value data) {
  Json::Value message(Json::objectValue);
  message["event"] = event;
  message["data"] = std::move(data);
  std::string text;
  // Objects of strings and integers are always writable.
  WriteStyledJson(message, &text);
  return text;
}

}  // namespace

std::string OfferRefusedMessageText(size_t line, const std::string& text,
                                    const std::string& description) {
  Json::Value data(Json::objectValue);
  data["reason"] = kOfferRefusedReason;
  if (line != 0) data["line"] = static_cast<Json::UInt64>(line);
  data["text"] = text;
  data["description"] = description;
  return EnvelopeText("error", std::move(data));
}

std::string AnswerMessageText(const std::string& type, const std::string& sdp) {
  Json::Value data(Json::objectValue);
  data["type"] = type;
  data["sdp"] = sdp;
  return EnvelopeText("answer", std::move(data));
}

std::string CandidateMessageText(const std::string& sdp_mid, int sdp_mline_index,
                                 const std::string& candidate) {
  Json::Value data(Json::objectValue);
  data["sdpMid"] = sdp_mid;
  // Stays a signed number, so -1 is written as -1.
  data["sdpMLineIndex"] = sdp_mline_index;
  data["candidate"] = candidate;
  return EnvelopeText("candidate", std::move(data));
}

}  // namespace peergate
