/*
 * Exercises the source gate against a real candidate budget, with connectivity checks built by a
 * helper. The tests cover the ways an address gets in: a valid check, a candidate already in the
 * budget, or a datagram sent to it earlier. They also read the budget afterwards, to see which
 * sources took a place and how many were dropped.
 */
#include "gateway/peer/ice_source_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway/peer/testing/connectivity_check.h"

namespace {

using peergate::CandidateOrigin;
using peergate::ConnectivityCheck;
using peergate::RemoteCandidateBudget;

constexpr char kUfrag[] = "gwUf";
constexpr char kPassword[] = "gateway-ice-password-24ch";

class IceSourceGateTest : public ::testing::Test {
 protected:
  void SetUp() override { gate_.SetLocalCredentials({{kUfrag, kPassword}}); }

  bool Admits(int port, const std::string& datagram) {
    return gate_.Admits(rtc::SocketAddress("198.18.0.7", port), datagram.data(), datagram.size());
  }

  // Declared before the gate, whose initialiser copies this pointer; members are initialised in
  // order of declaration.
  std::shared_ptr<RemoteCandidateBudget> budget_ = std::make_shared<RemoteCandidateBudget>();
  IceSourceGate gate_{budget_};
};

TEST_F(IceSourceGateTest, NewSourceGetsInOnlyWithAValidCheck) {
  const std::string valid = ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword);
  // Each entry breaks one condition of a valid check. The first string gives its length, 10,
  // because it contains a zero byte that would otherwise end it.
  const struct {
    const char* what;
    std::string datagram;
  } refused[] = {
      {"not STUN (RTP, DTLS or junk)", std::string("\x80\x6f\x00\x01 media", 10)},
      {"nothing", ""},
      {"signed with another password",
       ConnectivityCheck(std::string(kUfrag) + ":browser", "guessed")},
      {"another user fragment", ConnectivityCheck("other:browser", kPassword)},
      {"the user fragment without its colon", ConnectivityCheck(kUfrag, kPassword)},
      {"a binding response", ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword,
                                               cricket::STUN_BINDING_RESPONSE)},
      {"a valid check cut short", valid.substr(0, valid.size() - 4)},
  };
  // All come from port 5000, the port of the valid check below, which shows that a refusal does
  // not count against an address later.
  for (const auto& datagram : refused) {
    EXPECT_FALSE(Admits(5000, datagram.datagram)) << datagram.what;
  }
  EXPECT_EQ(budget_->dropped(), 0u);  // none of them was a candidate
  EXPECT_TRUE(Admits(5000, valid));
  // Known from then on: its media goes through.
  EXPECT_TRUE(Admits(5000, "media"));
  EXPECT_TRUE(budget_->Knows("udp", rtc::SocketAddress("198.18.0.7", 5000)));
}

TEST_F(IceSourceGateTest, NoCheckIsValidBeforeTheCallHasItsCredentials) {
  // Shares the fixture's budget but has no credentials, so the same check that gets in elsewhere
  // is refused.
  IceSourceGate fresh(budget_);
  const std::string valid = ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword);
  EXPECT_FALSE(fresh.Admits(rtc::SocketAddress("198.18.0.7", 5000), valid.data(), valid.size()));
}

TEST_F(IceSourceGateTest, SignalledAddressNeedsNoCheck) {
  cricket::Candidate signalled;
  signalled.set_protocol("udp");
  signalled.set_address(rtc::SocketAddress("198.18.0.7", 6000));
  // Goes to the budget directly, not through the gate, which finds the address there by protocol,
  // IP and port; port 6001 therefore stays unknown.
  budget_->Take(signalled, CandidateOrigin::kSignalled, 0);
  EXPECT_TRUE(Admits(6000, "media"));
  EXPECT_FALSE(Admits(6001, "media"));
}

// A STUN or TURN server's answers, and a TURN server's relayed data, come
// from where the call sent its requests; they take no candidate's place.
TEST_F(IceSourceGateTest, ServersTheCallSentToAreAnswered) {
  const rtc::SocketAddress server("198.18.0.9", 3478);
  EXPECT_FALSE(gate_.Admits(server, "answer", 6));
  gate_.OnSendTo(server);
  EXPECT_TRUE(gate_.Admits(server, "answer", 6));
  EXPECT_FALSE(Admits(3478, "answer"));  // another address, the same port
  EXPECT_FALSE(budget_->Knows("udp", server));
  // Only so many: a list of servers is short.
  for (int port = 1; port <= 2 * static_cast<int>(IceSourceGate::kMaxServers); ++port) {
    // The server above holds one of the 16 places, so of these 32 ports 1 to 15 fit and the rest
    // are ignored: port 1 is answered, port 32 is not.
    gate_.OnSendTo(rtc::SocketAddress("198.18.1.9", port));
  }
  EXPECT_TRUE(gate_.Admits(rtc::SocketAddress("198.18.1.9", 1), "answer", 6));
  EXPECT_FALSE(gate_.Admits(
      rtc::SocketAddress("198.18.1.9", 2 * static_cast<int>(IceSourceGate::kMaxServers)),
      "answer", 6));
}

TEST_F(IceSourceGateTest, ChecksFromEverNewPortsLearnOnlyTheBudgetsShare) {
  int admitted = 0;
  for (int port = 10000; port < 10000 + 1000; ++port) {
    if (Admits(port, ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword))) ++admitted;
  }
  EXPECT_EQ(admitted, peergate::kMaxLearnedCandidates);
  // Each refused check counts as one drop, so those taken and those dropped add up to 1000.
  EXPECT_EQ(budget_->dropped(), 1000u - peergate::kMaxLearnedCandidates);
  // Those it took stay in.
  EXPECT_TRUE(Admits(10000, "media"));
}

}  // namespace
