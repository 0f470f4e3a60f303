// Feeds generated offers and candidates through the real peer session: the
// websocket's message path (OnSocketData, so OnOffer and OnPeerCandidate
// with their checks and the candidate budget) into the media library, then
// a later offer generated from the input's second half (the re-offer check,
// and the answer to it or its failure), then the call's statistics as the
// gateway reads them (the file written, the summary line, the file
// removed). Every log statement of the library is
// evaluated, as at PEERGATE_LOG=verbose, since some of them format peer
// text into fixed buffers, while nothing is printed.
//
// The process enters a network namespace of its own (root) with one veth
// pair on a test address, so that the session gathers local candidates and
// makes connections to the peer's, and no packet can leave.

#include <arpa/inet.h>
#include <json/writer.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "absl/strings/match.h"
#include "gateway/logging/log_lines.h"
#include "gateway/peer/webrtc_peer_connection.h"
#include "gateway/signalling/testing/signalling_generator.h"
#include "gateway/statistics/call_statistics_reporter.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"
#include "rtc_base/time_utils.h"

namespace {

// What ctest takes for "skipped" (SKIP_RETURN_CODE).
constexpr int kExitSkipped = 77;
constexpr int64_t kAnswerTimeoutMs = 2000;
constexpr int64_t kStatisticsTimeoutMs = 2000;
// Long enough for the library to try resolving a name and to start checks.
constexpr int kCandidateSettleMs = 20;

// Lets every log statement of the library run to the end, and counts the
// answers set (a line that the gateway's budget of warnings about clients
// does not hold back). Lines are matched at their start: the peer's text
// that some lines quote must not count.
class WatchingSink : public rtc::LogSink {
 public:
  void OnLogMessage(const rtc::LogLineRef& line) override {
    if (absl::StartsWith(line.message(), peergate::kAnswerSet)) ++answers_set;
    if (absl::StartsWith(line.message(), peergate::kReofferAnswerFailed)) ++answers_failed;
    if (absl::StartsWith(line.message(), peergate::kFirstOfferNotAnswered)) ++offers_refused;
  }
  void OnLogMessage(const std::string&) override {}
  std::atomic<int> answers_set{0};
  std::atomic<int> answers_failed{0};
  // First offers that the library could not apply or answer.
  std::atomic<int> offers_refused{0};
};

// How far the inputs got, so that a run shows whether the generator still
// gets offers and candidates past the checks.
struct Progress {
  int offers = 0;
  int offers_taken = 0;  // the library was asked for an answer
  int candidates = 0;
  int candidates_applied = 0;
  int reoffers = 0;
  int reoffers_taken = 0;
};
Progress progress;

WatchingSink* sink = nullptr;
// Where the calls' statistics files go.
std::string statistics_directory;

// Whether the call took the message: an offer it asked an answer for, a
// candidate it applied.
bool Send(Webrtc_peer_connection& session, const Json::Value& message) {
  std::string text = Json::FastWriter().write(message);
  return session.OnSocketData(nullptr, reinterpret_cast<unsigned char*>(text.data()));
}

// Runs the main thread's messages until `done` or the time-out; a hang is
// a finding too.
template <typename Done>
void DispatchUntil(Done done, int64_t timeout_ms, const char* awaited) {
  const int64_t deadline = rtc::TimeMillis() + timeout_ms;
  while (!done()) {
    if (rtc::TimeMillis() > deadline) {
      std::fprintf(stderr, "peer_connection_fuzzer: no %s within %lld ms\n", awaited,
                   static_cast<long long>(timeout_ms));
      std::abort();
    }
    rtc::Thread::Current()->ProcessMessages(1);
  }
}

// Sends an offer; one that the session takes is answered, fails, is
// refused (a first one the library cannot apply) or (a later one) has its
// answer fail before the next input. Whether it took it.
bool SendOffer(Webrtc_peer_connection& session, const std::string& sdp) {
  Json::Value offer;
  offer["event"] = "offer";
  offer["data"]["type"] = "offer";
  offer["data"]["sdp"] = sdp;
  const int set_before = sink->answers_set;
  const int failed_before = sink->answers_failed;
  const int refused_before = sink->offers_refused;
  if (!Send(session, offer)) return false;
  DispatchUntil(
      [&] {
        return sink->answers_set > set_before || sink->answers_failed > failed_before ||
               sink->offers_refused > refused_before ||
               session.state_ == peergate::CallState::kError;
      },
      kAnswerTimeoutMs, "answer");
  return true;
}

void PrintProgress() {
  std::fprintf(stderr,
               "peer_connection_fuzzer: offers taken %d of %d, answers set %d, refused %d; "
               "candidates applied %d of %d; later offers taken %d of %d, their answers failed "
               "%d\n",
               progress.offers_taken, progress.offers, sink->answers_set.load(),
               sink->offers_refused.load(),
               progress.candidates_applied, progress.candidates, progress.reoffers_taken,
               progress.reoffers, sink->answers_failed.load());
}

void RunOrDie(const char* command) {
  if (std::system(command) != 0) {
    std::fprintf(stderr, "peer_connection_fuzzer: `%s` failed\n", command);
    std::exit(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (unshare(CLONE_NEWNET) != 0) {
    std::perror("peer_connection_fuzzer: needs a network namespace of its own (root)");
    std::exit(kExitSkipped);
  }
  RunOrDie(
      "ip link add pgfuzz0 type veth peer name pgfuzz1 && "
      "ip addr add 198.18.0.1/24 dev pgfuzz0 && ip addr add 198.18.0.2/24 dev pgfuzz1 && "
      "ip -6 addr add 2001:2::1/64 dev pgfuzz0 nodad && "
      "ip link set pgfuzz0 up && ip link set pgfuzz1 up");
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  sink = new WatchingSink();
  rtc::LogMessage::AddLogToStream(sink, rtc::LS_VERBOSE);
  char directory[] = "/tmp/peer-connection-fuzzer.XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    std::perror("peer_connection_fuzzer: no directory for the statistics files");
    std::exit(1);
  }
  statistics_directory = directory;
  // libFuzzer may end the process in the middle of an input, its file
  // still there.
  std::atexit([] { std::filesystem::remove_all(statistics_directory); });
  rtc::InitializeSSL();
  std::atexit(PrintProgress);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const peergate::GeneratedCall call = peergate::GenerateCall(data, size);

  in_addr device = {};
  inet_pton(AF_INET, "198.18.0.2", &device);
  auto session = std::make_unique<Webrtc_peer_connection>(40000, device, false);

  ++progress.offers;
  if (SendOffer(*session, call.offer_sdp)) ++progress.offers_taken;

  for (const peergate::GeneratedCandidate& generated : call.candidates) {
    Json::Value candidate;
    candidate["event"] = "candidate";
    candidate["data"]["sdpMid"] = generated.sdp_mid;
    candidate["data"]["sdpMLineIndex"] = generated.sdp_mline_index;
    candidate["data"]["candidate"] = generated.line;
    ++progress.candidates;
    if (Send(*session, candidate)) ++progress.candidates_applied;
  }
  const int64_t settled = rtc::TimeMillis() + kCandidateSettleMs;
  DispatchUntil([&] { return rtc::TimeMillis() >= settled; }, kCandidateSettleMs + 1000,
                "return from the candidates");

  // A later offer of the same call.
  ++progress.reoffers;
  if (SendOffer(*session, peergate::GenerateCall(data + size / 2, size - size / 2).offer_sdp)) {
    ++progress.reoffers_taken;
  }

  CallStatisticsReporter statistics(*session, 1, statistics_directory);
  statistics.Refresh();
  DispatchUntil([&] { return statistics.reports() > 0; }, kStatisticsTimeoutMs, "statistics");
  statistics.Finish();
  return 0;
}
