#include "gateway/peer/webrtc_peer_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/writer.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "rtc_base/ssl_adapter.h"
#include "rtc_base/time_utils.h"
#include "testing/log_capture.h"

namespace {

using peergate::CallState;

// The peer session gathers candidates on every interface once it answers;
// a network namespace of the test's own has only a loopback that is down,
// so nothing is gathered and nothing is sent anywhere.
bool InPrivateNetwork() {
  static const bool entered = unshare(CLONE_NEWNET) == 0;
  return entered;
}

// The offer of `sdp_file`, with CR LF line ends, without its fingerprint if
// asked and with `extra_lines` at its end.
std::string OfferSdp(const std::string& sdp_file, bool drop_fingerprint,
                     const std::vector<std::string>& extra_lines = {}) {
  std::ifstream file(std::string(PEERGATE_SOURCE_DIR) + "/tests/gateway/" + sdp_file);
  std::string sdp;
  std::string line;
  while (std::getline(file, line)) {
    if (drop_fingerprint && line.starts_with("a=fingerprint:")) continue;
    sdp += line + "\r\n";
  }
  for (const std::string& extra : extra_lines) sdp += extra + "\r\n";
  return sdp;
}

std::string OfferMessage(const std::string& sdp_file, bool drop_fingerprint) {
  Json::Value message;
  message["event"] = "offer";
  message["data"]["type"] = "offer";
  message["data"]["sdp"] = OfferSdp(sdp_file, drop_fingerprint);
  return Json::FastWriter().write(message);
}

unsigned int FreeUdpPort() {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

class WebrtcPeerConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rtc::InitializeSSL(); }
  static void TearDownTestSuite() { rtc::CleanupSSL(); }

  void SetUp() override {
    if (!InPrivateNetwork()) GTEST_SKIP() << "needs a network namespace of its own (root)";
    StartSession(/*audio_processing=*/false);
  }

  // The process has one session at a time: any earlier one ends first.
  void StartSession(bool audio_processing) {
    session_.reset();
    in_addr device = {};
    inet_pton(AF_INET, "127.0.0.1", &device);
    session_ = std::make_unique<Webrtc_peer_connection>(FreeUdpPort(), device, audio_processing);
    ASSERT_EQ(session_->state_, CallState::kReady);
  }

  // Sends the offer and waits for the answer, which finds no websocket to go
  // to; true when it came and the state stayed 'ready'.
  bool AnswersOffer(const std::string& sdp_file, int answers_before) {
    Send(OfferMessage(sdp_file, false));
    return DispatchUntil([&] {
             return log_.Count(rtc::LS_WARNING, peergate::kNoCurrentSession) == answers_before + 1;
           }) &&
           session_->state_ == CallState::kReady;
  }

  void Send(const std::string& text) {
    std::string copy = text;
    session_->OnSocketData(nullptr, reinterpret_cast<unsigned char*>(copy.data()));
  }

  // Runs the main thread's WebRTC messages, as the process loop does, until
  // `done` holds or `timeout_ms` have passed.
  bool DispatchUntil(const std::function<bool()>& done, int64_t timeout_ms = 2000) {
    const int64_t deadline = rtc::TimeMillis() + timeout_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      rtc::Thread::Current()->ProcessMessages(10);
    }
    return true;
  }

  webrtc::LogCapture log_;
  std::unique_ptr<Webrtc_peer_connection> session_;
};

TEST_F(WebrtcPeerConnectionTest, AnswerWithoutASessionIsDroppedAndTheStateStays) {
  ASSERT_TRUE(AnswersOffer("offer.sdp", 0));
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kCreateAnswerOngoing), 1);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kAnswerSet), 1);
  // A second offer is answered again.
  EXPECT_TRUE(AnswersOffer("offer_with_video.sdp", 1));
}

// The factory is built without an audio processing module unless asked for
// one; either way the session answers.
TEST_F(WebrtcPeerConnectionTest, AnswersWithTheLibrarysAudioProcessingToo) {
  StartSession(/*audio_processing=*/true);
  EXPECT_TRUE(AnswersOffer("offer.sdp", 0));
}

// DTLS is always on: an offer without a fingerprint parses, but the library
// cannot apply it. The call is not taken: it stays 'ready', and the next
// offer is answered on a fresh peer connection, which takes the refused
// offer's candidate as new when it comes again.
TEST_F(WebrtcPeerConnectionTest, OfferTheLibraryCannotApplyIsRefusedAndTheNextAnswered) {
  const std::string candidate = "a=candidate:1 1 udp 2122260223 198.18.0.9 40000 typ host";
  Json::Value refused;
  refused["event"] = "offer";
  refused["data"]["type"] = "offer";
  refused["data"]["sdp"] = OfferSdp("offer.sdp", true, {candidate});
  Send(Json::FastWriter().write(refused));
  ASSERT_TRUE(DispatchUntil([&] {
    return log_.Count(rtc::LS_WARNING, std::string(peergate::kFirstOfferNotAnswered) +
                                           "Failed to set remote offer sdp: Called with SDP "
                                           "without DTLS fingerprint.") == 1;
  }));
  EXPECT_FALSE(session_->call_taken());
  EXPECT_EQ(session_->state_, CallState::kReady);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kNoCurrentSession), 0);
  Json::Value next = refused;
  next["data"]["sdp"] = OfferSdp("offer.sdp", false);
  Send(Json::FastWriter().write(next));
  ASSERT_TRUE(DispatchUntil(
      [&] { return log_.Count(rtc::LS_WARNING, peergate::kNoCurrentSession) == 1; }));
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kAnswerSet), 1);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kReofferRefused), 0);
  EXPECT_EQ(session_->state_, CallState::kReady);
  Json::Value trickled;
  trickled["event"] = "candidate";
  trickled["data"]["sdpMid"] = "0";
  trickled["data"]["sdpMLineIndex"] = 0;
  trickled["data"]["candidate"] = candidate.substr(2);
  Send(Json::FastWriter().write(trickled));
  EXPECT_EQ(log_.Count(rtc::LS_INFO, peergate::kCandidateApplied), 1);
}

TEST_F(WebrtcPeerConnectionTest, IceConnectedThenDisconnectedIsRunningThenIdle) {
  using State = webrtc::PeerConnectionInterface::IceConnectionState;
  session_->OnIceConnectionChange(State::kIceConnectionChecking);
  session_->OnIceConnectionChange(State::kIceConnectionFailed);
  EXPECT_EQ(session_->state_, CallState::kReady);
  // Connected becomes running once the statistics have been asked about the
  // media's keys; with no transport at all they cannot tell, and the check
  // takes ICE's word for it in the end.
  session_->OnIceConnectionChange(State::kIceConnectionConnected);
  EXPECT_EQ(session_->state_, CallState::kReady);
  ASSERT_TRUE(DispatchUntil([&] { return session_->state_ == CallState::kRunning; }, 5000));
  const std::pair<State, CallState> steps[] = {
      {State::kIceConnectionCompleted, CallState::kRunning},
      {State::kIceConnectionDisconnected, CallState::kIdle},
      {State::kIceConnectionClosed, CallState::kIdle},
  };
  for (const auto& [ice, state] : steps) {
    session_->OnIceConnectionChange(ice);
    EXPECT_EQ(session_->state_, state) << ice;
  }
}

// A failed connection whose ICE has not failed is a failed DTLS handshake:
// the call can carry no media, and ends with one line saying why.
TEST_F(WebrtcPeerConnectionTest, ConnectionFailedWithoutIceFailingIsAnError) {
  session_->OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState::kConnecting);
  EXPECT_EQ(session_->state_, CallState::kReady);
  session_->OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState::kFailed);
  EXPECT_EQ(session_->state_, CallState::kError);
  EXPECT_EQ(log_.Count(rtc::LS_ERROR, peergate::kDtlsFailed), 1);
  // A key check that was still under way changes nothing any more.
  session_->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionConnected);
  DispatchUntil([] { return false; }, 300);
  EXPECT_EQ(session_->state_, CallState::kError);
}

// What the fuzzer and the attacks found aborting the media library (its
// formatting of a field into a fixed buffer, or a role it does not take),
// now refused before the library sees it, at the library's most talkative
// log level: the session goes on and answers the next offer.
TEST_F(WebrtcPeerConnectionTest, FieldsThatAbortedTheLibraryAreRefused) {
  const std::string a1100(1100, 'a');
  const std::string a300(300, 'a');
  const std::vector<std::string> offers_extra_lines[] = {
      {"a=candidate:1 2 udp 1 " + a1100 + " 5000 typ host"},
      {"a=candidate:1 2 udp 1 " + a300 + " 5000 typ host"},
      {"a=fmtp:111 minptime=10;x=" + a1100},
      {"a=setup:holdconn"},
      // In the audio section the normaliser drops it, the library never
      // sees it, and the offer is answered; the check bounds it elsewhere.
      {"a=extmap:2 urn:ietf:params:rtp-hdrext:" + a300},
  };
  for (const std::vector<std::string>& extra : offers_extra_lines) {
    Json::Value message;
    message["event"] = "offer";
    message["data"]["type"] = "offer";
    message["data"]["sdp"] = OfferSdp("offer.sdp", false, extra);
    Send(Json::FastWriter().write(message));
  }
  const std::string offer_refused =
      std::string(peergate::kOfferSdpUnparsable) + peergate::kSdpParseError + peergate::kOfferLine;
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, offer_refused), 4);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kCreateAnswerOngoing), 1);
  // Its answer comes before the next offer, which would be refused while
  // it is being made.
  ASSERT_TRUE(DispatchUntil(
      [&] { return log_.Count(rtc::LS_WARNING, peergate::kNoCurrentSession) == 1; }));

  ASSERT_TRUE(AnswersOffer("offer.sdp", 1));
  // Component 2 under rtcp-mux makes the library log the candidate.
  const std::string candidates[] = {
      "candidate:1 2 udp 2122260223 " + a1100 + " 50000 typ host",
      "candidate:1 2 udp 2122260223 " + a1100 + ".local 50000 typ host",
      "candidate:1 2 udp 2122260223 " + a300 + " 50000 typ host",
      "candidate:1 1 udp 1686052607 198.18.0.9 50000 typ srflx raddr " + a300 + " rport 9",
  };
  for (const std::string& line : candidates) {
    Json::Value message;
    message["event"] = "candidate";
    message["data"]["sdpMid"] = "0";
    message["data"]["sdpMLineIndex"] = 0;
    message["data"]["candidate"] = line;
    Send(Json::FastWriter().write(message));
  }
  const std::string candidate_refused =
      std::string(peergate::kCandidateUnparsable) + peergate::kSdpParseError + peergate::kBadField;
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, candidate_refused), 4);
  EXPECT_TRUE(AnswersOffer("offer.sdp", 2));
}

// Other stacks' offers as they came (Firefox 153, GStreamer webrtcbin
// 1.22): answered, without a warning about what they carry that the call
// does not use (Firefox's csrc-audio-level extension and its trickled RTCP
// candidates, webrtcbin's stream id with an '@'), which one line at info
// counts instead.
TEST_F(WebrtcPeerConnectionTest, OffersOfOtherStacksAreAnsweredAsTheyCame) {
  int answers = 0;
  for (const char* offer : {"firefox_offer.sdp", "webrtcbin_offer.sdp"}) {
    SCOPED_TRACE(offer);
    StartSession(/*audio_processing=*/false);
    EXPECT_TRUE(AnswersOffer(offer, answers++));
    EXPECT_EQ(log_.Count(rtc::LS_INFO, peergate::kOfferNormalised), answers);
  }
  for (const char* line : {"candidate:0 2 UDP 2122252542 198.18.0.7 34327 typ host",
                           "candidate:1 2 TCP 2105524478 198.18.0.7 9 typ host tcptype active"}) {
    Json::Value message;
    message["event"] = "candidate";
    message["data"]["sdpMid"] = "audio0";
    message["data"]["sdpMLineIndex"] = 0;
    message["data"]["candidate"] = line;
    Send(Json::FastWriter().write(message));
  }
  EXPECT_EQ(log_.Count(rtc::LS_INFO, peergate::kRtcpCandidateDropped), 2);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, "Unsupported RTP extension"), 0);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, "Candidate has an unknown component"), 0);
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kOfferSdpUnparsable), 0);
}

TEST_F(WebrtcPeerConnectionTest, DestructionLogsItsTwoLinesInOrder) {
  session_.reset();
  std::vector<std::string> lines;
  for (const auto& line : log_.Lines()) {
    if (line.text.starts_with(peergate::kDestructor)) lines.push_back(line.text);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{peergate::kDestructor, std::string(peergate::kDestructor) +
                                                                 peergate::kDestructorEnd}));
}

}  // namespace
