/*
 * Counts the connections still waiting to become sessions and decides whether a new one may join
 * them. Accept charges the attempt to its source, picks an older connection to give way when a
 * bound is reached, and leaves the source for the OnCreated that follows to turn into a counted
 * record. OnAdmitted, OnDestroyed and an eviction all end that count through Uncount. The
 * per-source, per-network and total counts must move together with the connection map, and rate
 * and activity are brought up to date only when a source is touched.
 */
#include "gateway/websocket/pending_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gateway/logging/log_lines.h"

namespace peergate {
namespace {

// What anyone who reaches the port may hold at once, when the budget has
// room for it: each costs a TLS state and the library's records, some
// 50 KiB at most, so that a full house stays within about 12 MiB.
constexpr uint32_t kMostPending = 256;
// A browser holds one or two: the certificate page, the websocket, one
// more while it reconnects.
constexpr uint32_t kPendingPerSource = 16;
// The hosts of one IPv6 /64 together: a LAN's callers beside a host that
// holds its own share.
constexpr uint32_t kPendingPerNetwork = 64;
// One source may open 20 connections at once, then one every 200 ms; an emptied bucket is full
// again after 4 seconds.
constexpr uint32_t kBurst = 20;
constexpr uint32_t kPerSecond = 5;
// The TLS handshake and the websocket upgrade take a few round trips.
constexpr int64_t kDeadlineMs = 5000;
// A browser's upgrade takes tens of milliseconds; on a host whose main
// thread is kept busy by a handshake flood, up to a second or so.
constexpr int64_t kYoungMs = 2000;
// Sources remembered for their rate and activity; those with pending
// connections are at most kMostPending of them.
constexpr size_t kMostSources = 4096;

// Reads exactly eight bytes, most significant first, whatever the host's byte order:
// 2001:db8:1:2:: starts with 0x20010db800010002.
uint64_t BigEndian64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int index = 0; index < 8; ++index) {
    value = value << 8 | bytes[index];
  }
  return value;
}

}  // namespace

SourceKey SourceKey::Network() const {
  // The ipv6 flag stays set, so a /64 whose high half is zero never equals an IPv4 key.
  return ipv6 ? SourceKey{true, high, 0} : *this;
}

bool SourceOf(const sockaddr* address, socklen_t length, SourceKey* key, std::string* text) {
  if (address == nullptr || key == nullptr || text == nullptr) {
    return false;
  }
  char printed[INET6_ADDRSTRLEN] = "";
  // The length is checked against the whole structure before the cast, so a truncated address is
  // rejected unread. On false, both outputs keep their old values.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    *key = {false, 0, ntohl(ipv4->sin_addr.s_addr)};
    inet_ntop(AF_INET, &ipv4->sin_addr, printed, sizeof printed);
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    const unsigned char* bytes = ipv6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
      in_addr ipv4{};
      std::memcpy(&ipv4.s_addr, bytes + 12, 4);
      *key = {false, 0, ntohl(ipv4.s_addr)};
      inet_ntop(AF_INET, &ipv4, printed, sizeof printed);
    } else {
      *key = {true, BigEndian64(bytes), BigEndian64(bytes + 8)};
      inet_ntop(AF_INET6, &ipv6->sin6_addr, printed, sizeof printed);
    }
  } else {
    return false;
  }
  *text = printed;
  return true;
}

PendingConnections::Limits PendingConnections::ForBudget(uint64_t budget) {
  // A budget of 3840 gives 256, 192 gives 96 and 6 gives 3; a budget of 0 or 1 still gives 1. The
  // clamp runs in 64 bits, before the narrowing cast. The smaller bounds are then capped by this
  // total.
  const auto total = static_cast<uint32_t>(std::clamp<uint64_t>(budget / 2, 1, kMostPending));
  return {std::min(kPendingPerSource, total),
          std::min(kPendingPerNetwork, total),
          total,
          kBurst,
          kPerSecond,
          kDeadlineMs,
          kYoungMs};
}

PendingConnections::PendingConnections(const Limits& limits) : limits_(limits) {}

PendingConnections::Acceptance PendingConnections::Accept(const SourceKey& source,
                                                          int64_t now_ms) {
  // An earlier accept that never got its record is dropped here, so it cannot lend its source to a
  // later one.
  awaiting_record_ = false;
  // Only an unknown source needs a new entry. The sweep has to come before SourceAt, since it may
  // erase entries and the reference taken below must stay valid.
  if (sources_.size() >= kMostSources && sources_.find(source) == sources_.end()) {
    ForgetIdleSources(now_ms);
  }
  Source& from = SourceAt(source, now_ms);
  // Counted before any refusal, so hammering makes an address busier even while it is turned away.
  // Tokens are taken only further down, once the newcomer is kept.
  from.activity += 1;
  if (from.tokens < 1) {
    return {Verdict::kTooFast};
  }
  Acceptance acceptance;
  const auto network = networks_.find(source.Network());
  // The tightest bound comes first. A source or network that swaps one of its own connections for
  // the new one leaves the total unchanged, so the total needs no check in those cases.
  if (from.pending >= limits_.per_source) {
    acceptance = {Verdict::kAccepted, OldestOf(source, false), Eviction::kSourceFull};
  } else if (network != networks_.end() && network->second >= limits_.per_network) {
    acceptance = {Verdict::kAccepted, OldestOf(source, true), Eviction::kNetworkFull};
  } else if (pending_ >= limits_.total) {
    acceptance.evicted = VictimFor(from.activity, now_ms, &acceptance.eviction);
    if (acceptance.evicted == nullptr) {
      return {Verdict::kFull};
    }
  }
  if (acceptance.evicted != nullptr) {
    // The evicted one stops counting now, not when it is destroyed; otherwise the newcomer would
    // push the counts over the bound.
    Uncount(acceptance.evicted);
  }
  from.tokens -= 1;
  accepted_ = source;
  awaiting_record_ = true;
  return acceptance;
}

void PendingConnections::OnCreated(lws* wsi, int64_t now_ms) {
  // One accept allows one record: a creation without a preceding accept is ignored.
  if (!awaiting_record_ || wsi == nullptr) {
    return;
  }
  awaiting_record_ = false;
  connections_[wsi] = {accepted_, now_ms};
  ++SourceAt(accepted_, now_ms).pending;
  ++networks_[accepted_.Network()];
  ++pending_;
  most_pending_ = std::max(most_pending_, pending_);
}

void PendingConnections::OnAdmitted(lws* wsi, int64_t now_ms) {
  const auto connection = connections_.find(wsi);
  if (connection == connections_.end()) {
    return;
  }
  Source& from = SourceAt(connection->second.source, now_ms);
  // The attempt may have decayed since it was counted: after 10 seconds it is worth 0.5, so taking
  // off a whole 1 could go below zero without the floor. The token it used is not given back.
  from.activity = std::max(0.0, from.activity - 1);
  Uncount(wsi);
}

bool PendingConnections::OnDestroyed(lws* wsi) {
  Uncount(wsi);
  // Checked even when `wsi` no longer counted, so a crowd whose last member was admitted or
  // evicted is still reported by a later destruction. Resetting the peak makes the report come
  // once.
  if (pending_ == 0 && most_pending_ >= kCrowd) {
    most_pending_ = 0;
    return true;
  }
  return false;
}

std::string PendingConnections::RefusalReason(Verdict verdict) const {
  switch (verdict) {
    case Verdict::kAccepted:
      break;
    case Verdict::kTooFast:
      // The unqualified kTooFast is a piece of text, not the enumerator.
      return kTooFast + std::to_string(limits_.burst) + kTooFastBurst +
             std::to_string(limits_.per_second) + kTooFastRate;
    case Verdict::kFull:
      return std::to_string(limits_.total) + kPendingFull;
  }
  return "";
}

std::string PendingConnections::EvictionReason(Eviction eviction) const {
  switch (eviction) {
    case Eviction::kNone:
      break;
    case Eviction::kSourceFull:
      return std::to_string(limits_.per_source) + kEvictedSourceFull;
    case Eviction::kNetworkFull:
      return std::to_string(limits_.per_network) + kEvictedNetworkFull;
    case Eviction::kBusier:
      return std::to_string(limits_.total) + kEvictedBusier;
    case Eviction::kOldest:
      return std::to_string(limits_.total) + kEvictedOldest + std::to_string(limits_.young_ms) +
             kEvictedOldestEnd;
  }
  return "";
}

bool PendingConnections::IsPending(lws* wsi) const {
  return connections_.find(wsi) != connections_.end();
}

PendingConnections::Source& PendingConnections::SourceAt(const SourceKey& key, int64_t now_ms) {
  // try_emplace leaves a known source as it is; a new one starts with a full bucket and no
  // activity.
  const auto [found, added] = sources_.try_emplace(key);
  Source& source = found->second;
  if (added) {
    source.tokens = limits_.burst;
  } else {
    // At 5 a second, 200 ms bring back one token; fractions are kept, and the burst is the
    // ceiling.
    source.tokens =
        std::min<double>(limits_.burst, source.tokens + static_cast<double>(now_ms -
                                                                              source.updated_ms) *
                                                             limits_.per_second / 1000.0);
    source.activity = ActivityAt(source, now_ms);
  }
  // Moved last, because both the refill and the decay measure from the old time.
  source.updated_ms = now_ms;
  return source;
}

double PendingConnections::ActivityAt(const Source& source, int64_t now_ms) {
  return source.activity *
         std::exp2(-static_cast<double>(now_ms - source.updated_ms) / kActivityHalfLifeMs);
}

void PendingConnections::ForgetIdleSources(int64_t now_ms) {
  // The time an empty bucket takes to fill, 4000 ms at 20 and 5. After it, a forgotten source
  // would come back with the same full bucket, so forgetting it gives no extra rate.
  const int64_t refill_ms = 1000LL * limits_.burst / std::max<uint32_t>(limits_.per_second, 1);
  for (auto source = sources_.begin(); source != sources_.end();) {
    const bool quiet = source->second.pending == 0 &&
                       now_ms - source->second.updated_ms >= refill_ms &&
                       ActivityAt(source->second, now_ms) < 1;
    source = quiet ? sources_.erase(source) : std::next(source);
  }
  if (sources_.size() < kMostSources) {
    return;
  }
  // The busier ones are remembered longer: forgetting them would let a
  // crowd from many addresses look as quiet as a caller.
  std::vector<std::pair<double, SourceKey>> idle;
  for (const auto& [key, source] : sources_) {
    // Sources with pending connections stay, since their entry holds the count that Uncount
    // lowers.
    if (source.pending == 0) idle.emplace_back(ActivityAt(source, now_ms), key);
  }
  const auto half = idle.begin() + static_cast<std::ptrdiff_t>(idle.size() / 2 + 1);
  // Only a split is needed, not a sorted list: what lies before it is no busier than what follows.
  // Dropping about half at once spares the next new addresses another sweep.
  std::nth_element(idle.begin(), std::min(half, idle.end()), idle.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto forgotten = idle.begin(); forgotten != std::min(half, idle.end()); ++forgotten) {
    sources_.erase(forgotten->second);
  }
}

// Scans every pending connection, which the total keeps few. Among equal times the first one met
// stays.
lws* PendingConnections::OldestOf(const SourceKey& key, bool whole_network) const {
  const SourceKey network = key.Network();
  const std::pair<lws* const, Connection>* oldest = nullptr;
  for (const auto& connection : connections_) {
    const bool of_it = whole_network ? connection.second.source.Network() == network
                                     : connection.second.source == key;
    if (of_it && (oldest == nullptr || connection.second.created_ms < oldest->second.created_ms)) {
      oldest = &connection;
    }
  }
  return oldest == nullptr ? nullptr : oldest->first;
}

lws* PendingConnections::VictimFor(double activity, int64_t now_ms, Eviction* why) const {
  // The oldest of each kind: of busier addresses, and of those that had
  // their time.
  const std::pair<lws* const, Connection>* oldest[2] = {nullptr, nullptr};
  for (const auto& connection : connections_) {
    const auto source = sources_.find(connection.second.source);
    if (source == sources_.end()) continue;
    // Stored activities date from different moments, so each is decayed to now before it is
    // compared.
    const double its_activity = ActivityAt(source->second, now_ms);
    // The newcomer's own attempt aside: an old connection of an address
    // that made one attempt gives way to a newcomer's first.
    const bool had_its_time = now_ms - connection.second.created_ms >= limits_.young_ms &&
                              its_activity >= activity - 1;
    // A first-time newcomer has activity 1. An address with two fresh attempts is near 2, so its
    // connection is kind 0; one with a single attempt 2 seconds ago is at about 0.87, kind 1.
    // Against a newcomer at 2.9, that same 0.87 is below 1.9, so it is left alone.
    const int kind = its_activity > activity ? 0 : had_its_time ? 1 : -1;
    if (kind >= 0 && (oldest[kind] == nullptr ||
                      connection.second.created_ms < oldest[kind]->second.created_ms)) {
      oldest[kind] = &connection;
    }
  }
  if (oldest[0] != nullptr) {
    *why = Eviction::kBusier;
    return oldest[0]->first;
  }
  if (oldest[1] != nullptr) {
    *why = Eviction::kOldest;
    return oldest[1]->first;
  }
  return nullptr;
}

void PendingConnections::Uncount(lws* wsi) {
  const auto connection = connections_.find(wsi);
  // A connection is often reported twice, evicted or admitted first and destroyed later; the
  // second call finds nothing and changes no count.
  if (connection == connections_.end()) {
    return;
  }
  const auto source = sources_.find(connection->second.source);
  if (source != sources_.end() && source->second.pending > 0) {
    --source->second.pending;
  }
  const auto network = networks_.find(connection->second.source.Network());
  // Entries at zero are removed, so the map holds only networks with pending connections.
  if (network != networks_.end() && --network->second == 0) {
    networks_.erase(network);
  }
  if (pending_ > 0) {
    --pending_;
  }
  // Erased last, as the steps above read the source through this iterator.
  connections_.erase(connection);
}

}  // namespace peergate
