#include "gateway/websocket/pending_connections.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace peergate {
namespace {

using Verdict = PendingConnections::Verdict;

// Stand-ins for the library's records: only compared, never read.
lws* Record(int number) {
  return reinterpret_cast<lws*>(static_cast<uintptr_t>(number + 1) * 16);
}

SourceKey Ipv4(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, text, &address.sin_addr);
  SourceKey key;
  std::string printed;
  EXPECT_TRUE(SourceOf(reinterpret_cast<sockaddr*>(&address), sizeof address, &key, &printed));
  EXPECT_EQ(printed, text);
  return key;
}

// Accepts a connection from `source` at `now_ms` and, when it is kept,
// makes its record `number`; the verdict.
PendingConnections::Acceptance Connect(PendingConnections& pending, const SourceKey& source,
                                       int number, int64_t now_ms = 0) {
  const PendingConnections::Acceptance acceptance = pending.Accept(source, now_ms);
  if (acceptance.verdict == Verdict::kAccepted) {
    pending.OnCreated(Record(number), now_ms);
  }
  return acceptance;
}

TEST(PendingConnectionsTest, EachSourceHoldsItsShareAndTheRestFindRoom) {
  PendingConnections pending({3, 100, 100, 100, 5000});
  const SourceKey crowd = Ipv4("127.0.0.2");
  for (int number = 0; number < 3; ++number) {
    EXPECT_EQ(Connect(pending, crowd, number).verdict, Verdict::kAccepted);
  }
  EXPECT_EQ(Connect(pending, crowd, 3).verdict, Verdict::kSourceFull);
  EXPECT_EQ(Connect(pending, Ipv4("198.18.0.1"), 4).verdict, Verdict::kAccepted);
  // One of the crowd became a session, another went: room for two again.
  pending.OnAdmitted(Record(0));
  pending.OnDestroyed(Record(1));
  EXPECT_FALSE(pending.IsPending(Record(0)));
  EXPECT_TRUE(pending.IsPending(Record(2)));
  EXPECT_EQ(Connect(pending, crowd, 5).verdict, Verdict::kAccepted);
  EXPECT_EQ(Connect(pending, crowd, 6).verdict, Verdict::kAccepted);
  EXPECT_EQ(Connect(pending, crowd, 7).verdict, Verdict::kSourceFull);
  EXPECT_EQ(pending.pending(), 4u);
}

TEST(PendingConnectionsTest, NewConnectionsFromOneSourceAreLimitedInRate) {
  PendingConnections pending({100, 100, 4, 10, 5000});  // a burst of 4, then 10 a second
  const SourceKey source = Ipv4("127.0.0.2");
  int number = 0;
  for (; number < 4; ++number) {
    ASSERT_EQ(Connect(pending, source, number, 1000).verdict, Verdict::kAccepted);
    pending.OnDestroyed(Record(number));  // gone at once: only the rate counts
  }
  EXPECT_EQ(Connect(pending, source, number++, 1000).verdict, Verdict::kTooFast);
  EXPECT_EQ(Connect(pending, Ipv4("127.0.0.3"), number++, 1000).verdict, Verdict::kAccepted);
  EXPECT_EQ(Connect(pending, source, number++, 1050).verdict, Verdict::kTooFast);
  EXPECT_EQ(Connect(pending, source, number++, 1100).verdict, Verdict::kAccepted);
  // Refused attempts cost nothing: a second later the burst is back.
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_EQ(Connect(pending, source, number++, 2500).verdict, Verdict::kAccepted) << attempt;
  }
  EXPECT_EQ(Connect(pending, source, number++, 2500).verdict, Verdict::kTooFast);
}

TEST(PendingConnectionsTest, AFullHouseMakesRoomFromTheSourceThatHoldsTheMost) {
  PendingConnections pending({4, 4, 100, 100, 5000});
  const SourceKey crowd = Ipv4("127.0.0.2");
  const SourceKey browser = Ipv4("198.18.0.1");
  for (int number = 0; number < 3; ++number) {
    ASSERT_EQ(Connect(pending, crowd, number, number).verdict, Verdict::kAccepted);
  }
  ASSERT_EQ(Connect(pending, browser, 3, 3).verdict, Verdict::kAccepted);
  // Full: the crowd's oldest gives way to a newcomer from elsewhere.
  const auto first = Connect(pending, Ipv4("127.0.0.3"), 4, 4);
  EXPECT_EQ(first.verdict, Verdict::kAccepted);
  EXPECT_EQ(first.evicted, Record(0));
  EXPECT_FALSE(pending.IsPending(Record(0)));
  const auto second = Connect(pending, Ipv4("127.0.0.4"), 5, 5);
  EXPECT_EQ(second.evicted, Record(1));
  // Now every source holds one: nobody holds two more than a newcomer.
  EXPECT_EQ(Connect(pending, Ipv4("127.0.0.5"), 6, 6).verdict, Verdict::kFull);
  // The browser's second connection (it holds one) makes none give way either.
  EXPECT_EQ(Connect(pending, browser, 7, 7).verdict, Verdict::kFull);
  EXPECT_TRUE(pending.IsPending(Record(3)));
  EXPECT_EQ(pending.pending(), 4u);
  // The evicted record's destruction does not count twice.
  pending.OnDestroyed(Record(0));
  EXPECT_EQ(pending.pending(), 4u);
}

TEST(PendingConnectionsTest, TheEndOfACrowdIsToldOnce) {
  for (const int crowd : {10, static_cast<int>(PendingConnections::kCrowd)}) {
    SCOPED_TRACE(crowd);
    PendingConnections pending({1000, 1000, 1000, 1000, 5000});
    for (int number = 0; number < crowd; ++number) {
      ASSERT_EQ(Connect(pending, Ipv4("127.0.0.2"), number).verdict, Verdict::kAccepted);
    }
    int told = 0;
    for (int number = 0; number < crowd; ++number) {
      told += pending.OnDestroyed(Record(number)) ? 1 : 0;
    }
    EXPECT_EQ(told, crowd >= static_cast<int>(PendingConnections::kCrowd) ? 1 : 0);
  }
}

TEST(PendingConnectionsTest, LimitsStayWithinHalfTheBudget) {
  EXPECT_EQ(PendingConnections::ForBudget(3840).total, 256u);
  EXPECT_EQ(PendingConnections::ForBudget(192).total, 96u);
  EXPECT_EQ(PendingConnections::ForBudget(192).per_source, 16u);
  EXPECT_EQ(PendingConnections::ForBudget(6).per_source, 3u);
  EXPECT_EQ(PendingConnections::ForBudget(1).total, 1u);
}

TEST(SourceOfTest, MappedIPv4IsIPv4AndIPv6CountsBy64) {
  const auto key_of = [](const char* text, std::string* printed) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    SourceKey key;
    EXPECT_TRUE(SourceOf(reinterpret_cast<sockaddr*>(&address), sizeof address, &key, printed));
    return key;
  };
  std::string printed;
  EXPECT_EQ(key_of("::ffff:192.0.2.7", &printed), Ipv4("192.0.2.7"));
  EXPECT_EQ(printed, "192.0.2.7");
  const SourceKey same_64 = key_of("2001:db8:1:2:ffff::9", &printed);
  EXPECT_EQ(printed, "2001:db8:1:2:ffff::9");
  EXPECT_EQ(key_of("2001:db8:1:2::1", &printed), same_64);
  EXPECT_FALSE(key_of("2001:db8:1:2::1", &printed) == key_of("2001:db8:1:3::1", &printed));
  EXPECT_FALSE(key_of("::1", &printed) == Ipv4("0.0.0.1"));

  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  SourceKey key;
  EXPECT_FALSE(SourceOf(reinterpret_cast<sockaddr*>(&local), sizeof local, &key, &printed));
  sockaddr_in short_one{};
  short_one.sin_family = AF_INET;
  EXPECT_FALSE(SourceOf(reinterpret_cast<sockaddr*>(&short_one), 4, &key, &printed));
}

}  // namespace
}  // namespace peergate
