/*
 * Runs whole JSON texts through ReadIncomingMessage, then feeds the "data" it hands over to the
 * offer and candidate readers. The member tests therefore depend on the message reader as well,
 * through the helper Data. Together they fix which malformed messages count as not JSON, which are
 * ignored, and how loosely typed members are converted.
 */
#include "gateway/signalling/incoming_message.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

TEST(ReadIncomingMessageTest, KindOfEachText) {
  struct Case {
    std::string text;
    MessageKind kind;
  };
  // kNotJson is for text that does not parse; valid JSON without a usable event or data is
  // kIgnored, as 42 is, having no members. Text after the closing brace is tolerated because the
  // reader stops at the end of the first value. Event names match by exact case, so "Offer" is
  // ignored.
  const Case cases[] = {
      {R"({"event":"offer","data":{"type":"offer","sdp":"v=0"}})", MessageKind::kOffer},
      {R"({"event":"candidate","data":{"sdpMid":"0"}})", MessageKind::kCandidate},
      {"// a comment\n{\"event\":\"offer\", /* more */ \"data\":{\"x\":1}}", MessageKind::kOffer},
      {R"({"event":"offer","data":{"x":1}} trailing)", MessageKind::kOffer},
      {R"({"event":"Offer","data":{"x":1}})", MessageKind::kIgnored},
      {R"({"event":"answer","data":{"x":1}})", MessageKind::kIgnored},
      {R"({"event":"","data":{"x":1}})", MessageKind::kIgnored},
      {R"({"event":null,"data":{"x":1}})", MessageKind::kIgnored},
      {R"({"data":{"x":1}})", MessageKind::kIgnored},
      {R"({"event":"offer"})", MessageKind::kIgnored},
      {R"({"event":"offer","data":{}})", MessageKind::kIgnored},
      {R"({"event":"offer","data":[]})", MessageKind::kIgnored},
      {R"({"event":"offer","data":null})", MessageKind::kIgnored},
      {R"({"event":"offer","data":[1]})", MessageKind::kOffer},  // a usable "data"
      {"42", MessageKind::kIgnored},
      {"\"offer\"", MessageKind::kIgnored},
      {"", MessageKind::kNotJson},
      {"not json", MessageKind::kNotJson},
      {R"({"event":"offer",})", MessageKind::kNotJson},
      {"{'event':'offer'}", MessageKind::kNotJson},
      // Deeper than the reader's stack limit: it throws, which must not escape.
      {std::string(5000, '['), MessageKind::kNotJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    Json::Value data;
    EXPECT_EQ(ReadIncomingMessage(c.text.c_str(), &data), c.kind);
  }
}

TEST(ReadIncomingMessageTest, ReadsUpToTheFirstNulAndHandsOverData) {
  // The literal holds a NUL in its middle; only the part before it is parsed, so "garbage" has no
  // effect.
  const char text[] = "{\"event\":\"candidate\",\"data\":{\"a\":\"b\"}}\0garbage";
  Json::Value data;
  ASSERT_EQ(ReadIncomingMessage(text, &data), MessageKind::kCandidate);
  EXPECT_EQ(data["a"].asString(), "b");
  EXPECT_EQ(ReadIncomingMessage(nullptr, &data), MessageKind::kIgnored);
  EXPECT_EQ(ReadIncomingMessage("{}", nullptr), MessageKind::kIgnored);
}

// Wraps the text as the "data" of an offer and returns what the reader hands over. The text must
// not be null, {} or [], which would be ignored and fail the check on the kind.
Json::Value Data(const char* text) {
  Json::Value root;
  const MessageKind kind =
      ReadIncomingMessage((std::string(R"({"event":"offer","data":)") + text + "}").c_str(), &root);
  EXPECT_EQ(kind, MessageKind::kOffer) << text;
  return root;
}

TEST(ReadOfferMembersTest, TypeMustBeOfferAndSdpPresent) {
  struct Case {
    const char* data;
    OfferMembers result;
  };
  // An sdp of 5 is complete because a number is read as its text, "5", whereas null and {} count
  // as absent. An array has no members, so its type is missing.
  const Case cases[] = {
      {R"({"type":"offer","sdp":"v=0\r\n"})", OfferMembers::kComplete},
      {R"({"type":"offer","sdp":5})", OfferMembers::kComplete},
      {R"({"type":"answer","sdp":"v=0"})", OfferMembers::kNotAnOffer},
      {R"({"type":"Offer","sdp":"v=0"})", OfferMembers::kNotAnOffer},
      {R"({"sdp":"v=0"})", OfferMembers::kNotAnOffer},
      {R"({"type":"offer"})", OfferMembers::kNoSdp},
      {R"({"type":"offer","sdp":null})", OfferMembers::kNoSdp},
      {R"({"type":"offer","sdp":{}})", OfferMembers::kNoSdp},
      {R"([1])", OfferMembers::kNotAnOffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::string type;
    std::string sdp;
    EXPECT_EQ(ReadOfferMembers(Data(c.data), &type, &sdp), c.result);
  }
  std::string type;
  std::string sdp;
  ASSERT_EQ(ReadOfferMembers(Data(R"({"type":"offer","sdp":"v=0\r\n"})"), &type, &sdp),
            OfferMembers::kComplete);
  EXPECT_EQ(type, "offer");
  EXPECT_EQ(sdp, "v=0\r\n");
}

TEST(ReadCandidateMembersTest, AllThreeMembersAreNeeded) {
  struct Case {
    const char* data;
    bool complete;
    int index;
  };
  // A mid of 0 is read as "0", and a null index as 0, but an index given as a string must be all
  // digits, so "0x" makes the message incomplete.
  const Case cases[] = {
      {R"({"sdpMid":"0","sdpMLineIndex":1,"candidate":"candidate:1"})", true, 1},
      {R"({"sdpMid":"0","sdpMLineIndex":"0","candidate":"candidate:1"})", true, 0},
      {R"({"sdpMid":0,"sdpMLineIndex":null,"candidate":"c"})", true, 0},
      {R"({"sdpMid":"0","sdpMLineIndex":"0x","candidate":"candidate:1"})", false, 0},
      {R"({"sdpMLineIndex":0,"candidate":"candidate:1"})", false, 0},
      {R"({"sdpMid":"0","candidate":"candidate:1"})", false, 0},
      {R"({"sdpMid":"0","sdpMLineIndex":0})", false, 0},
      {R"({"sdpMid":"0","sdpMLineIndex":[0],"candidate":"c"})", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::string mid;
    // Starts at a value no case expects, so that an index of 0 shows it was really written.
    int index = -1;
    std::string line;
    EXPECT_EQ(ReadCandidateMembers(Data(c.data), &mid, &index, &line), c.complete);
    // The index is compared for complete cases only: when just "candidate" is missing, it has
    // already been set to 0 by the time the reader returns false.
    if (c.complete) {
      EXPECT_EQ(index, c.index);
    }
  }
}

}  // namespace
}  // namespace peergate
