/*
 * Checks how the budget decides on a peer's candidates: a new one is taken until the total, the
 * share for learned ones or the rate stops it, and a known one is a repeat. Time is an argument of
 * Take, so the tests set the clock themselves and never wait. Calls spaced one refill apart keep
 * the rate out of the way, while calls at time 0 use up the burst. Each test builds its own
 * budget, because a verdict depends on what that budget took before.
 */
#include "gateway/peer/remote_candidate_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace peergate {
namespace {

// The address is the same unless given, so the port alone tells two candidates apart.
cricket::Candidate Udp(int port, const char* ip = "198.18.0.7") {
  cricket::Candidate candidate;
  candidate.set_protocol("udp");
  candidate.set_address(rtc::SocketAddress(ip, port));
  return candidate;
}

// The budget's rate never bites when a candidate comes every refill.
int64_t Paced(int number) {
  // Widened before multiplying, so the product is formed in 64 bits.
  return static_cast<int64_t>(number) * kRemoteCandidateRefillMs;
}

TEST(RemoteCandidateBudgetTest, TakesEachAddressOnceUpToTheTotal) {
  RemoteCandidateBudget budget;
  for (int n = 0; n < kMaxRemoteCandidates; ++n) {
    ASSERT_EQ(budget.Take(Udp(1000 + n), CandidateOrigin::kSignalled, Paced(n)),
              CandidateVerdict::kTaken);
  }
  // One refill after the last one taken, so the refusals below come from the total and not from
  // the rate.
  const int64_t later = Paced(kMaxRemoteCandidates);
  // Told again (in a later offer, say), in another letter case too: nothing new.
  cricket::Candidate again = Udp(1000);
  again.set_protocol("UDP");
  // The total is already full here, yet a known candidate is a repeat and not a refusal.
  EXPECT_EQ(budget.Take(again, CandidateOrigin::kSignalled, later), CandidateVerdict::kRepeated);
  EXPECT_EQ(budget.Take(Udp(1001), CandidateOrigin::kLearned, later), CandidateVerdict::kRepeated);
  // Another transport or port is another candidate.
  cricket::Candidate tcp = Udp(1000);
  tcp.set_protocol("tcp");
  EXPECT_EQ(budget.Take(tcp, CandidateOrigin::kSignalled, later), CandidateVerdict::kOverTotal);
  EXPECT_EQ(budget.Take(Udp(9), CandidateOrigin::kLearned, later), CandidateVerdict::kOverTotal);
  // The TCP one and port 9; the two repeats are not counted as drops.
  EXPECT_EQ(budget.dropped(), 2u);
  EXPECT_TRUE(budget.Knows("udp", rtc::SocketAddress("198.18.0.7", 1049)));
  EXPECT_FALSE(budget.Knows("udp", rtc::SocketAddress("198.18.0.7", 9)));
}

TEST(RemoteCandidateBudgetTest, LearnsFewFromChecksAndLeavesTheRestToTheBrowser) {
  RemoteCandidateBudget budget;
  int n = 0;
  for (; n < kMaxLearnedCandidates; ++n) {
    ASSERT_EQ(budget.Take(Udp(2000 + n), CandidateOrigin::kLearned, Paced(n)),
              CandidateVerdict::kTaken);
  }
  // n has moved on by one refill, so it is the share for learned ones that refuses this.
  EXPECT_EQ(budget.Take(Udp(2999), CandidateOrigin::kLearned, Paced(n)),
            CandidateVerdict::kOverLearned);
  // The browser telling one of them makes it one of its own, which frees
  // its place among those learned.
  EXPECT_EQ(budget.Take(Udp(2000), CandidateOrigin::kSignalled, Paced(++n)),
            CandidateVerdict::kTaken);
  EXPECT_EQ(budget.Take(Udp(2000), CandidateOrigin::kSignalled, Paced(++n)),
            CandidateVerdict::kRepeated);
  // Taken this time: the refusal above did not make it known, and port 2000 no longer fills a
  // learned place.
  EXPECT_EQ(budget.Take(Udp(2999), CandidateOrigin::kLearned, Paced(++n)),
            CandidateVerdict::kTaken);
  // The browser's own (the one told among them) still have all the room
  // that those learned leave.
  for (int signalled = 1; signalled < kMaxRemoteCandidates - kMaxLearnedCandidates; ++signalled) {
    ASSERT_EQ(budget.Take(Udp(3000 + signalled), CandidateOrigin::kSignalled, Paced(++n)),
              CandidateVerdict::kTaken)
        << signalled;
  }
  // The total is now exactly full. Were it 50 with 10 for learned ones, there would be 10 learned,
  // port 2000 and the loop's 39.
  EXPECT_EQ(budget.Take(Udp(3999), CandidateOrigin::kSignalled, Paced(++n)),
            CandidateVerdict::kOverTotal);
}

TEST(RemoteCandidateBudgetTest, NewOnesComeNoFasterThanTheRate) {
  RemoteCandidateBudget budget;
  for (int n = 0; n < kRemoteCandidateBurst; ++n) {
    ASSERT_EQ(budget.Take(Udp(1000 + n), CandidateOrigin::kSignalled, 0), CandidateVerdict::kTaken);
  }
  // One millisecond short of a refill, with the burst all spent at time 0.
  EXPECT_EQ(budget.Take(Udp(1999), CandidateOrigin::kSignalled, kRemoteCandidateRefillMs - 1),
            CandidateVerdict::kOverRate);
  EXPECT_EQ(budget.Take(Udp(1000), CandidateOrigin::kSignalled, kRemoteCandidateRefillMs - 1),
            CandidateVerdict::kRepeated);  // what it has costs nothing
  // The whole refill has passed and gives one place, which the next new candidate finds spent.
  EXPECT_EQ(budget.Take(Udp(1999), CandidateOrigin::kSignalled, kRemoteCandidateRefillMs),
            CandidateVerdict::kTaken);
  EXPECT_EQ(budget.Take(Udp(1998), CandidateOrigin::kSignalled, kRemoteCandidateRefillMs),
            CandidateVerdict::kOverRate);
  // A long pause refills no more than the burst.
  const int64_t much_later = 1000 * kRemoteCandidateRefillMs;
  int taken = 0;
  while (budget.Take(Udp(5000 + taken), CandidateOrigin::kSignalled, much_later) ==
         CandidateVerdict::kTaken) {
    ++taken;
  }
  // The burst and port 1999 hold their places already: with a total of 50 and a burst of 30, 19
  // would be left.
  EXPECT_EQ(taken, kMaxRemoteCandidates - kRemoteCandidateBurst - 1);  // the total bites first
}

TEST(RemoteCandidateBudgetTest, ForgottenCandidateCanBeTakenAgain) {
  RemoteCandidateBudget budget;
  ASSERT_EQ(budget.Take(Udp(1000), CandidateOrigin::kSignalled, 0), CandidateVerdict::kTaken);
  budget.Forget(Udp(1000));
  EXPECT_FALSE(budget.Knows("udp", rtc::SocketAddress("198.18.0.7", 1000)));
  EXPECT_EQ(budget.Take(Udp(1000), CandidateOrigin::kSignalled, 1), CandidateVerdict::kTaken);
}

TEST(RemoteCandidateBudgetTest, ForgettingAllLeavesTheRateAndTheDropsCounted) {
  RemoteCandidateBudget budget;
  // Runs one time more than the burst, all at time 0, so the last one is the single drop.
  for (int n = 0; n <= kRemoteCandidateBurst; ++n) {
    budget.Take(Udp(1000 + n), CandidateOrigin::kSignalled, 0);
  }
  ASSERT_EQ(budget.dropped(), 1u);
  budget.ForgetTaken();
  EXPECT_FALSE(budget.Knows("udp", rtc::SocketAddress("198.18.0.7", 1000)));
  // Given back, a candidate is new again, and new ones still wait for the
  // rate.
  EXPECT_EQ(budget.Take(Udp(1000), CandidateOrigin::kSignalled, 0), CandidateVerdict::kOverRate);
  EXPECT_EQ(budget.Take(Udp(1000), CandidateOrigin::kSignalled, kRemoteCandidateRefillMs),
            CandidateVerdict::kTaken);
  // The refusal at time 0 adds to the one from before ForgetTaken.
  EXPECT_EQ(budget.dropped(), 2u);
}

TEST(RemoteCandidateBudgetTest, OnlyTheFirstDropIsWarnedOf) {
  webrtc::LogCapture log;
  RemoteCandidateBudget budget;
  for (int n = 0; n < kMaxRemoteCandidates; ++n) {
    budget.Take(Udp(1000 + n), CandidateOrigin::kSignalled, Paced(n));
  }
  for (int n = 0; n < 3; ++n) {
    const CandidateVerdict verdict =
        budget.Take(Udp(9000 + n), CandidateOrigin::kSignalled, Paced(100 + n));
    budget.WarnOfDrop(verdict, Udp(9000 + n).address());
  }
  EXPECT_EQ(budget.dropped(), 3u);
  // Asserted before back() is called, so there is a line for it to give.
  ASSERT_EQ(log.Count(rtc::LS_WARNING, kCandidateDropped), 1);
  const std::string line = log.Lines().back().text;
  EXPECT_NE(line.find("198.18.0.7:9000"), std::string::npos) << line;
  EXPECT_NE(line.find(kCandidateOverTotal + std::to_string(kMaxRemoteCandidates)),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace peergate
