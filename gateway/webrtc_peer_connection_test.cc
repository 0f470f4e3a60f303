#include "gateway/webrtc_peer_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "gateway/log_lines.h"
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

std::string OfferMessage(const std::string& sdp_file, bool drop_fingerprint) {
  std::ifstream file(std::string(PEERGATE_SOURCE_DIR) + "/tests/gateway/" + sdp_file);
  std::string sdp;
  std::string line;
  while (std::getline(file, line)) {
    if (drop_fingerprint && line.starts_with("a=fingerprint:")) continue;
    sdp += line + "\\r\\n";
  }
  return R"({"event":"offer","data":{"type":"offer","sdp":")" + sdp + R"("}})";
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
  // `done` holds or two seconds have passed.
  bool DispatchUntil(const std::function<bool()>& done) {
    const int64_t deadline = rtc::TimeMillis() + 2000;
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

TEST_F(WebrtcPeerConnectionTest, AnswerThatCannotBeMadeSetsTheErrorState) {
  // DTLS is always on: an offer without a fingerprint parses, but no
  // answer can be made for it.
  Send(OfferMessage("offer.sdp", true));
  ASSERT_TRUE(DispatchUntil([&] { return session_->state_ == CallState::kError; }));
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kNoCurrentSession), 0);
}

TEST_F(WebrtcPeerConnectionTest, IceConnectedThenDisconnectedIsRunningThenIdle) {
  using State = webrtc::PeerConnectionInterface::IceConnectionState;
  const std::pair<State, CallState> steps[] = {
      {State::kIceConnectionChecking, CallState::kReady},
      {State::kIceConnectionFailed, CallState::kReady},
      {State::kIceConnectionConnected, CallState::kRunning},
      {State::kIceConnectionCompleted, CallState::kRunning},
      {State::kIceConnectionDisconnected, CallState::kIdle},
      {State::kIceConnectionClosed, CallState::kIdle},
  };
  for (const auto& [ice, state] : steps) {
    session_->OnIceConnectionChange(ice);
    EXPECT_EQ(session_->state_, state) << ice;
  }
  session_->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INTERNAL_ERROR, "no answer"));
  EXPECT_EQ(session_->state_, CallState::kError);
  EXPECT_EQ(log_.Count(rtc::LS_ERROR, "no answer"), 1);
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
