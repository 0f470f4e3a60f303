/*
 * Runs CheckReoffer on SDP text parsed by the library, so the checks see what its parser makes of
 * an offer. Sdp reads an offer file and edits it as text, Parsed turns it into a description, and
 * FirstOfferOf fixes the one that later offers are held against. A table covers the faults that
 * CheckReoffer returns; a second test starts from an offer with two m-lines.
 */
#include "gateway/peer/reoffer_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "absl/strings/str_replace.h"

namespace peergate {
namespace {

// An offer file of tests/gateway with CR LF line ends, changed by
// `replacements` (each text in it replaced).
std::string Sdp(const char* file,
                const std::vector<std::pair<std::string, std::string>>& replacements = {}) {
  // A file that cannot be opened gives an empty text, which Parsed then reports as unparsable.
  std::ifstream stream(std::string(PEERGATE_SOURCE_DIR) + "/tests/gateway/" + file);
  std::string sdp;
  // getline drops the LF, and CR LF goes on each line, the last one included.
  for (std::string line; std::getline(stream, line);) sdp += line + "\r\n";
  return absl::StrReplaceAll(sdp, replacements);
}

// The expectation is not fatal, so null can come back; the table's loop asserts against it before
// use.
std::unique_ptr<webrtc::SessionDescriptionInterface> Parsed(const std::string& sdp) {
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::SessionDescriptionInterface> offer(
      webrtc::CreateSessionDescription("offer", sdp, &error));
  EXPECT_NE(offer, nullptr) << error.description;
  return offer;
}

TEST(ReofferCheckTest, LaterOfferKeepsTheCallsIceDtlsAndAudio) {
  // FirstOffer keeps copies, so the parsed offer may go at the end of this statement.
  const FirstOffer first = FirstOfferOf(*Parsed(Sdp("offer.sdp")));
  ASSERT_EQ(first.audio_mline, 0u);
  // Has the audio's mid 0 and the ICE credentials of offer.sdp, so the media type alone makes it a
  // changed m-line.
  const std::string data_channel =
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
      "a=ice-ufrag:Tq3v\r\na=ice-pwd:4X1nKh0BWsUa2r7mQe9pLd5c\r\n"
      "a=fingerprint:sha-256 0F:D6:F7:41:E2:DF:CA:29:E7:DC:9C:C7:48:55:95:73:D7:7D:8C:5F:F9:B4:"
      "46:56:4D:3E:99:E6:62:73:CC:F8\r\na=setup:actpass\r\na=mid:0\r\na=sctp-port:5000\r\n";
  // The edits are aimed at one rule at a time. In the last row the video m-line is outside the
  // bundle but has port 0, so it is skipped as rejected and gives no fault.
  const struct {
    const char* what;
    std::string sdp;
    ReofferFault fault;
  } cases[] = {
      {"the same offer", Sdp("offer.sdp"), ReofferFault::kNone},
      {"another direction and codec order",
       Sdp("offer.sdp", {{"a=sendrecv", "a=recvonly"}, {"111 0\r\n", "0 111\r\n"}}),
       ReofferFault::kNone},
      {"a video m-line added", Sdp("offer_with_video.sdp"), ReofferFault::kNone},
      {"an ICE restart",
       Sdp("offer.sdp", {{"ice-ufrag:Tq3v", "ice-ufrag:n3wU"},
                         {"ice-pwd:4X1nKh0BWsUa2r7mQe9pLd5c", "ice-pwd:n3wPasswordForTheRestart"}}),
       ReofferFault::kIceRestart},
      {"a new ICE password alone",
       Sdp("offer.sdp", {{"ice-pwd:4X1nKh0BWsUa2r7mQe9pLd5c", "ice-pwd:n3wPasswordForTheRestart"}}),
       ReofferFault::kIceRestart},
      {"another fingerprint", Sdp("offer.sdp", {{"sha-256 0F:D6", "sha-256 1F:D6"}}),
       ReofferFault::kDtlsChanged},
      {"the audio m-line turned into video",
       Sdp("offer.sdp", {{"m=audio 9 UDP/TLS/RTP/SAVPF 111 0", "m=video 9 UDP/TLS/RTP/SAVPF 96"},
                         {"a=rtpmap:111 opus/48000/2", "a=rtpmap:96 VP8/90000"},
                         {"a=fmtp:111 minptime=10;useinbandfec=1\r\n", ""},
                         {"a=rtpmap:0 PCMU/8000\r\n", ""}}),
       ReofferFault::kMLineChanged},
      {"the audio m-line with another mid",
       Sdp("offer.sdp", {{"a=mid:0", "a=mid:1"}, {"BUNDLE 0", "BUNDLE 1"}}),
       ReofferFault::kMLineChanged},
      {"a data channel only",
       Sdp("offer.sdp").substr(0, Sdp("offer.sdp").find("m=audio")) + data_channel,
       ReofferFault::kMLineChanged},
      {"the audio m-line rejected", Sdp("offer.sdp", {{"m=audio 9", "m=audio 0"}}),
       ReofferFault::kAudioRejected},
      // An added m-line outside the bundle needs a transport of its own.
      {"a video m-line added outside the bundle",
       Sdp("offer_with_video.sdp", {{"BUNDLE 0 1", "BUNDLE 0"}}), ReofferFault::kOwnTransport},
      {"a video m-line added, no bundle at all",
       Sdp("offer_with_video.sdp", {{"a=group:BUNDLE 0 1\r\n", ""}}),
       ReofferFault::kOwnTransport},
      {"a rejected video m-line outside the bundle",
       Sdp("offer_with_video.sdp", {{"BUNDLE 0 1", "BUNDLE 0"}, {"m=video 9", "m=video 0"}}),
       ReofferFault::kNone},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<webrtc::SessionDescriptionInterface> offer = Parsed(c.sdp);
    ASSERT_NE(offer, nullptr) << c.what;
    // `first` is the same for all rows, as CheckReoffer only reads it.
    EXPECT_EQ(CheckReoffer(first, *offer), c.fault) << c.what;
  }
}

TEST(ReofferCheckTest, OfferWithVideoFirstKeepsBothMLines) {
  const FirstOffer first = FirstOfferOf(*Parsed(Sdp("offer_with_video.sdp")));
  // Two recorded m-lines make the last check below turn on the count: offer.sdp brings fewer, and
  // CheckReoffer returns before it compares mids.
  ASSERT_EQ(first.mlines.size(), 2u);
  EXPECT_EQ(CheckReoffer(first, *Parsed(Sdp("offer_with_video.sdp"))), ReofferFault::kNone);
  // The video m-line left out is one of the call's removed.
  EXPECT_EQ(CheckReoffer(first, *Parsed(Sdp("offer.sdp"))), ReofferFault::kMLineChanged);
}

}  // namespace
}  // namespace peergate
