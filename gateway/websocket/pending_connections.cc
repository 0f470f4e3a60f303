#include "gateway/websocket/pending_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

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
constexpr uint32_t kBurst = 20;
constexpr uint32_t kPerSecond = 5;
// The TLS handshake and the websocket upgrade take a few round trips.
constexpr int64_t kDeadlineMs = 5000;
// Sources remembered for their rate; those with pending connections are at
// most kMostPending of them.
constexpr size_t kMostSources = 4096;
// Marks an IPv4 key apart from every IPv6 /64.
constexpr uint64_t kIpv4High = 0xffff;

}  // namespace

bool SourceOf(const sockaddr* address, socklen_t length, SourceKey* key, std::string* text) {
  if (address == nullptr || key == nullptr || text == nullptr) {
    return false;
  }
  char printed[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    *key = {kIpv4High, ntohl(ipv4->sin_addr.s_addr)};
    inet_ntop(AF_INET, &ipv4->sin_addr, printed, sizeof printed);
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    const unsigned char* bytes = ipv6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
      in_addr ipv4{};
      std::memcpy(&ipv4.s_addr, bytes + 12, 4);
      *key = {kIpv4High, ntohl(ipv4.s_addr)};
      inet_ntop(AF_INET, &ipv4, printed, sizeof printed);
    } else {
      uint64_t prefix = 0;
      for (int index = 0; index < 8; ++index) {
        prefix = prefix << 8 | bytes[index];
      }
      *key = {prefix, 0};
      inet_ntop(AF_INET6, &ipv6->sin6_addr, printed, sizeof printed);
    }
  } else {
    return false;
  }
  *text = printed;
  return true;
}

PendingConnections::Limits PendingConnections::ForBudget(uint64_t budget) {
  const auto total = static_cast<uint32_t>(std::clamp<uint64_t>(budget / 2, 1, kMostPending));
  return {std::min(kPendingPerSource, total), total, kBurst, kPerSecond, kDeadlineMs};
}

PendingConnections::PendingConnections(const Limits& limits) : limits_(limits) {}

PendingConnections::Acceptance PendingConnections::Accept(const SourceKey& source,
                                                          int64_t now_ms) {
  awaiting_record_ = false;
  if (sources_.size() >= kMostSources && sources_.find(source) == sources_.end()) {
    ForgetIdleSources(now_ms);
  }
  Source& from = SourceAt(source, now_ms);
  if (from.pending >= limits_.per_source) {
    return {Verdict::kSourceFull};
  }
  if (from.tokens < 1) {
    return {Verdict::kTooFast};
  }
  lws* evicted = nullptr;
  if (pending_ >= limits_.total && (evicted = Evict(source)) == nullptr) {
    return {Verdict::kFull};
  }
  from.tokens -= 1;
  accepted_ = source;
  awaiting_record_ = true;
  return {Verdict::kAccepted, evicted};
}

void PendingConnections::OnCreated(lws* wsi, int64_t now_ms) {
  if (!awaiting_record_ || wsi == nullptr) {
    return;
  }
  awaiting_record_ = false;
  connections_[wsi] = {accepted_, now_ms};
  ++SourceAt(accepted_, now_ms).pending;
  ++pending_;
  most_pending_ = std::max(most_pending_, pending_);
}

void PendingConnections::OnAdmitted(lws* wsi) {
  const auto found = connections_.find(wsi);
  if (found != connections_.end()) {
    Uncount(wsi, found->second);
  }
}

bool PendingConnections::OnDestroyed(lws* wsi) {
  OnAdmitted(wsi);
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
    case Verdict::kSourceFull:
      return std::to_string(limits_.per_source) + kSourceFull;
    case Verdict::kTooFast:
      return kTooFast + std::to_string(limits_.burst) + kTooFastBurst +
             std::to_string(limits_.per_second) + kTooFastRate;
    case Verdict::kFull:
      return std::to_string(limits_.total) + kPendingFull;
  }
  return "";
}

bool PendingConnections::IsPending(lws* wsi) const {
  return connections_.find(wsi) != connections_.end();
}

PendingConnections::Source& PendingConnections::SourceAt(const SourceKey& key, int64_t now_ms) {
  const auto [found, added] = sources_.try_emplace(key);
  Source& source = found->second;
  if (added) {
    source.tokens = limits_.burst;
  } else {
    source.tokens =
        std::min<double>(limits_.burst, source.tokens + static_cast<double>(now_ms -
                                                                              source.refilled_ms) *
                                                             limits_.per_second / 1000.0);
  }
  source.refilled_ms = now_ms;
  return source;
}

void PendingConnections::ForgetIdleSources(int64_t now_ms) {
  const int64_t refill_ms = 1000LL * limits_.burst / std::max<uint32_t>(limits_.per_second, 1);
  for (const bool even_unfilled : {false, true}) {
    for (auto source = sources_.begin(); source != sources_.end();) {
      const bool idle = source->second.pending == 0 &&
                        (even_unfilled || now_ms - source->second.refilled_ms >= refill_ms);
      source = idle ? sources_.erase(source) : std::next(source);
    }
    if (sources_.size() < kMostSources) {
      return;
    }
  }
}

lws* PendingConnections::Evict(const SourceKey& newcomer) {
  const auto busiest =
      std::max_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
        return a.second.pending < b.second.pending;
      });
  const auto own = sources_.find(newcomer);
  const uint32_t own_pending = own == sources_.end() ? 0 : own->second.pending;
  if (busiest == sources_.end() || busiest->second.pending < own_pending + 2) {
    return nullptr;
  }
  auto oldest = connections_.end();
  for (auto connection = connections_.begin(); connection != connections_.end(); ++connection) {
    if (connection->second.source == busiest->first &&
        (oldest == connections_.end() ||
         connection->second.created_ms < oldest->second.created_ms)) {
      oldest = connection;
    }
  }
  if (oldest == connections_.end()) {
    return nullptr;
  }
  lws* wsi = oldest->first;
  Uncount(wsi, oldest->second);
  return wsi;
}

void PendingConnections::Uncount(lws* wsi, const Connection& connection) {
  const auto source = sources_.find(connection.source);
  if (source != sources_.end() && source->second.pending > 0) {
    --source->second.pending;
  }
  if (pending_ > 0) {
    --pending_;
  }
  connections_.erase(wsi);
}

}  // namespace peergate
