/*
 * Compares whole messages with their expected text, so indentation, the order of members, escapes
 * and the final line feed are all fixed here. A change to the JSON writer's style would fail these
 * tests even if the JSON meant the same.
 */
#include "gateway/signalling/outgoing_message.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(OutgoingMessageTest, AnswerIsSevenLines) {
  // Members come out sorted by name, not in the order they were set: "data" before "event", "sdp"
  // before "type". The CR, LF and quotes of the SDP have to be escaped, which keeps it on one
  // line.
  EXPECT_EQ(AnswerMessageText("answer", "v=0\r\ns=- \"q\"\r\n"),
            "{\n"
            "   \"data\" : {\n"
            "      \"sdp\" : \"v=0\\r\\ns=- \\\"q\\\"\\r\\n\",\n"
            "      \"type\" : \"answer\"\n"
            "   },\n"
            "   \"event\" : \"answer\"\n"
            "}\n");
}

TEST(OutgoingMessageTest, CandidateIsEightLinesWithAllThreeMembers) {
  // The slash in "Ab/c" has to stay as it is, without a backslash.
  EXPECT_EQ(CandidateMessageText("0", 0,
                                 "candidate:1 1 udp 2122260223 198.18.0.1 40000 typ host "
                                 "generation 0 ufrag Ab/c network-id 1"),
            "{\n"
            "   \"data\" : {\n"
            "      \"candidate\" : \"candidate:1 1 udp 2122260223 198.18.0.1 40000 typ "
            "host generation 0 ufrag Ab/c network-id 1\",\n"
            "      \"sdpMLineIndex\" : 0,\n"
            "      \"sdpMid\" : \"0\"\n"
            "   },\n"
            "   \"event\" : \"candidate\"\n"
            "}\n");
  // Empty strings and an index of -1 are still written, so all three members are present whatever
  // their values.
  EXPECT_EQ(CandidateMessageText("", -1, ""),
            "{\n"
            "   \"data\" : {\n"
            "      \"candidate\" : \"\",\n"
            "      \"sdpMLineIndex\" : -1,\n"
            "      \"sdpMid\" : \"\"\n"
            "   },\n"
            "   \"event\" : \"candidate\"\n"
            "}\n");
}

TEST(OutgoingMessageTest, OfferRefusedNamesTheLineWhenThereIsOne) {
  EXPECT_EQ(OfferRefusedMessageText(18, "a=fmtp:111 \"x", "bad a=fmtp"),
            "{\n"
            "   \"data\" : {\n"
            "      \"description\" : \"bad a=fmtp\",\n"
            "      \"line\" : 18,\n"
            "      \"reason\" : \"offer refused\",\n"
            "      \"text\" : \"a=fmtp:111 \\\"x\"\n"
            "   },\n"
            "   \"event\" : \"error\"\n"
            "}\n");
  // Searches for the quoted name, since the description itself contains the word "line".
  EXPECT_EQ(OfferRefusedMessageText(0, "", "Expect line: v=").find("\"line\""),
            std::string::npos);
}

}  // namespace
}  // namespace peergate
