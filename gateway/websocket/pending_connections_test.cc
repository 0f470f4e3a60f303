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

using Eviction = PendingConnections::Eviction;
using Limits = PendingConnections::Limits;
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

SourceKey Ipv6(const char* text, std::string* printed = nullptr) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &address.sin6_addr);
  SourceKey key;
  std::string shown;
  EXPECT_TRUE(SourceOf(reinterpret_cast<sockaddr*>(&address), sizeof address, &key, &shown));
  if (printed != nullptr) *printed = shown;
  return key;
}

// The n-th address of a crowd, 10.0.0.1 and on.
SourceKey CrowdAddress(int n) {
  return Ipv4(("10.0." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250)).c_str());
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

Limits Roomy() {
  return {.per_source = 1000, .per_network = 1000, .total = 1000, .burst = 1000,
          .per_second = 1000, .deadline_ms = 5000, .young_ms = 2000};
}

TEST(PendingConnectionsTest, ASourceOrNetworkAtItsBoundGivesUpItsOwnOldest) {
  Limits limits = Roomy();
  limits.per_source = 3;
  limits.per_network = 5;
  PendingConnections pending(limits);
  // A crowd behind the caller's own address (a shared NAT, the same host).
  const SourceKey shared = Ipv4("198.18.0.1");
  for (int number = 0; number < 3; ++number) {
    ASSERT_EQ(Connect(pending, shared, number, number).verdict, Verdict::kAccepted);
  }
  const auto caller = Connect(pending, shared, 3, 10);
  EXPECT_EQ(caller.verdict, Verdict::kAccepted);
  EXPECT_EQ(caller.evicted, Record(0));
  EXPECT_EQ(caller.eviction, Eviction::kSourceFull);
  EXPECT_FALSE(pending.IsPending(Record(0)));
  // The crowd's next one turns the crowd over, not the caller.
  EXPECT_EQ(Connect(pending, shared, 4, 20).evicted, Record(1));
  EXPECT_TRUE(pending.IsPending(Record(3)));
  // IPv6 counts by host: a host that holds its share leaves the others of
  // its /64 room, up to the network's bound, where the network's oldest goes.
  const SourceKey crowd_host = Ipv6("2001:db8:1:2::100");
  for (int number = 10; number < 13; ++number) {
    ASSERT_EQ(Connect(pending, crowd_host, number, number).verdict, Verdict::kAccepted);
  }
  EXPECT_EQ(Connect(pending, crowd_host, 13, 13).eviction, Eviction::kSourceFull);
  const SourceKey lan_caller = Ipv6("2001:db8:1:2::200");
  EXPECT_EQ(Connect(pending, lan_caller, 14, 14).evicted, nullptr);
  EXPECT_EQ(Connect(pending, lan_caller, 15, 15).evicted, nullptr);
  const auto third = Connect(pending, lan_caller, 16, 16);
  EXPECT_EQ(third.eviction, Eviction::kNetworkFull);
  EXPECT_EQ(third.evicted, Record(11));
  // Another /64 is apart.
  EXPECT_EQ(Connect(pending, Ipv6("2001:db8:1:3::1"), 17, 17).evicted, nullptr);
  // The evicted records' destruction does not count twice.
  const uint32_t counted = pending.pending();
  pending.OnDestroyed(Record(0));
  pending.OnDestroyed(Record(11));
  EXPECT_EQ(pending.pending(), counted);
}

TEST(PendingConnectionsTest, NewConnectionsFromOneSourceAreLimitedInRate) {
  Limits limits = Roomy();
  limits.burst = 4;
  limits.per_second = 10;
  PendingConnections pending(limits);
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
  // Refused attempts take no tokens: a second later the burst is back.
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_EQ(Connect(pending, source, number++, 2500).verdict, Verdict::kAccepted) << attempt;
  }
  EXPECT_EQ(Connect(pending, source, number++, 2500).verdict, Verdict::kTooFast);
}

TEST(PendingConnectionsTest, AFullHouseMakesRoomFromBusierAddressesAndOldOnes) {
  Limits limits = Roomy();
  limits.total = 4;
  PendingConnections pending(limits);
  // Three addresses of a crowd, each back for the second time.
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(Connect(pending, CrowdAddress(n), 90 + n, 0).verdict, Verdict::kAccepted);
    pending.OnDestroyed(Record(90 + n));
    ASSERT_EQ(Connect(pending, CrowdAddress(n), n, 100 + n).verdict, Verdict::kAccepted);
  }
  // The caller, whose earlier attempts became sessions (a page reloaded
  // again and again): as quiet as a fresh address.
  const SourceKey caller = Ipv4("198.18.0.1");
  for (int attempt = 0; attempt < 5; ++attempt) {
    ASSERT_EQ(Connect(pending, caller, 80 + attempt, 150).verdict, Verdict::kAccepted);
    pending.OnAdmitted(Record(80 + attempt), 150);
  }
  ASSERT_EQ(Connect(pending, caller, 3, 200).verdict, Verdict::kAccepted);
  // Full. A newcomer's first attempt takes the place of the oldest
  // connection of an address busier than its own.
  const auto first = Connect(pending, Ipv4("198.18.0.2"), 4, 300);
  EXPECT_EQ(first.verdict, Verdict::kAccepted);
  EXPECT_EQ(first.eviction, Eviction::kBusier);
  EXPECT_EQ(first.evicted, Record(0));
  // The crowd's address, back a third time, finds only quieter ones that
  // have not had their time: refused.
  EXPECT_EQ(Connect(pending, CrowdAddress(0), 5, 400).verdict, Verdict::kFull);
  // Fresh addresses push out the rest of the crowd...
  EXPECT_EQ(Connect(pending, CrowdAddress(3), 6, 500).evicted, Record(1));
  EXPECT_EQ(Connect(pending, CrowdAddress(4), 7, 600).evicted, Record(2));
  // ...and then find only young ones of addresses as quiet as theirs.
  EXPECT_EQ(Connect(pending, CrowdAddress(5), 8, 700).verdict, Verdict::kFull);
  EXPECT_EQ(Connect(pending, CrowdAddress(6), 9, 200 + 1900).verdict, Verdict::kFull);
  // Once the caller has had its time, a newcomer's first attempt takes its
  // place; a busier address's does not.
  EXPECT_EQ(Connect(pending, CrowdAddress(0), 10, 200 + 2100).verdict, Verdict::kFull);
  const auto late = Connect(pending, CrowdAddress(7), 11, 200 + 2100);
  EXPECT_EQ(late.evicted, Record(3));
  EXPECT_EQ(late.eviction, Eviction::kOldest);
  EXPECT_EQ(pending.pending(), 4u);
}

// A crowd from 1,000 addresses, each reopening its connection when it is
// closed (at its deadline or to make room) and trying again after a pause
// when it is refused, with the limits of a real budget: a caller who comes
// in the middle of it gets in at its first attempt and keeps its place for
// as long as it needs.
TEST(PendingConnectionsTest, ACallerGetsInThroughAChurningCrowdOfManyAddresses) {
  const Limits limits = PendingConnections::ForBudget(3840);
  constexpr int kAddresses = 1000;
  constexpr int64_t kTickMs = 20;
  constexpr int64_t kCallerComes = 8000;
  std::vector<SourceKey> addresses;
  for (int n = 0; n < kAddresses; ++n) addresses.push_back(CrowdAddress(n));
  const SourceKey caller = Ipv4("198.18.0.1");
  constexpr int kCaller = 1 << 24;
  // After a refusal: at once (as fast as the address's rate lets it), or
  // paced, so that each address stays as quiet as it can.
  for (const int64_t pause_ms : {int64_t{0}, int64_t{1000}}) {
    SCOPED_TRACE(pause_ms);
    PendingConnections pending(limits);
    struct Address {
      int record = -1;
      int64_t since_ms = 0;
      int64_t next_try_ms = 0;
    };
    std::vector<Address> crowd(kAddresses);
    std::vector<int> owner;  // the address of each record
    const auto forget_evicted = [&](lws* evicted) {
      const auto record = reinterpret_cast<uintptr_t>(evicted) / 16 - 1;
      if (evicted != nullptr && record < owner.size()) crowd[owner[record]].record = -1;
    };
    for (int64_t now_ms = 0; now_ms < kCallerComes + limits.young_ms; now_ms += kTickMs) {
      for (int n = 0; n < kAddresses; ++n) {
        Address& address = crowd[n];
        if (address.record >= 0 && now_ms - address.since_ms >= limits.deadline_ms) {
          pending.OnDestroyed(Record(address.record));
          address.record = -1;
        }
        if (address.record >= 0 || now_ms < address.next_try_ms) continue;
        const int record = static_cast<int>(owner.size());
        owner.push_back(n);
        const auto acceptance = Connect(pending, addresses[n], record, now_ms);
        forget_evicted(acceptance.evicted);
        if (acceptance.verdict == Verdict::kAccepted) {
          address.record = record;
          address.since_ms = now_ms;
        } else {
          address.next_try_ms = now_ms + pause_ms;
        }
      }
      if (now_ms == kCallerComes) {
        ASSERT_EQ(pending.pending(), limits.total);
        const auto acceptance = Connect(pending, caller, kCaller, now_ms);
        ASSERT_EQ(acceptance.verdict, Verdict::kAccepted);
        forget_evicted(acceptance.evicted);
      }
      if (now_ms >= kCallerComes) {
        ASSERT_TRUE(pending.IsPending(Record(kCaller))) << now_ms;
      }
    }
  }
}

TEST(PendingConnectionsTest, TheEndOfACrowdIsToldOnce) {
  for (const int crowd : {10, static_cast<int>(PendingConnections::kCrowd)}) {
    SCOPED_TRACE(crowd);
    PendingConnections pending(Roomy());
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
  EXPECT_EQ(PendingConnections::ForBudget(3840).per_network, 64u);
  EXPECT_EQ(PendingConnections::ForBudget(192).total, 96u);
  EXPECT_EQ(PendingConnections::ForBudget(192).per_source, 16u);
  EXPECT_EQ(PendingConnections::ForBudget(6).per_source, 3u);
  EXPECT_EQ(PendingConnections::ForBudget(6).per_network, 3u);
  EXPECT_EQ(PendingConnections::ForBudget(1).total, 1u);
}

TEST(SourceOfTest, MappedIPv4IsIPv4AndIPv6IsOneHostInItsSlash64) {
  std::string printed;
  EXPECT_EQ(Ipv6("::ffff:192.0.2.7", &printed), Ipv4("192.0.2.7"));
  EXPECT_EQ(printed, "192.0.2.7");
  const SourceKey host = Ipv6("2001:db8:1:2:ffff::9", &printed);
  EXPECT_EQ(printed, "2001:db8:1:2:ffff::9");
  EXPECT_FALSE(Ipv6("2001:db8:1:2::1") == host);
  EXPECT_EQ(Ipv6("2001:db8:1:2::1").Network(), host.Network());
  EXPECT_FALSE(Ipv6("2001:db8:1:3::1").Network() == host.Network());
  EXPECT_EQ(Ipv4("192.0.2.7").Network(), Ipv4("192.0.2.7"));
  EXPECT_FALSE(Ipv6("::1") == Ipv4("0.0.0.1"));
  EXPECT_FALSE(Ipv6("0:0:0:ffff::") == Ipv4("0.0.0.0"));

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
