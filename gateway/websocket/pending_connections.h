#ifndef GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_
#define GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <unordered_map>

struct lws;

namespace peergate {

// Where a connection comes from, as the limits count it: one host's
// address, IPv4 (also when it reaches the server as an IPv4-mapped IPv6
// one) or IPv6.
struct SourceKey {
  bool ipv6 = false;
  uint64_t high = 0;  // IPv6: the first 64 bits, its network
  uint64_t low = 0;   // IPv4: the address
  bool operator==(const SourceKey& other) const = default;

  // The network that the source's host sits in, as the looser limit
  // counts it: an IPv6 address's /64 (one host may hold every address of
  // its /64); an IPv4 address is its own.
  SourceKey Network() const;
};

// The key of `address` (`length` bytes); none for what is neither IPv4 nor
// IPv6. `text` gets the address as a log line shows it.
bool SourceOf(const sockaddr* address, socklen_t length, SourceKey* key, std::string* text);

// The connections that have not become a session with a valid call token:
// from the accept on through the TLS handshake, HTTP requests, a websocket
// handshake and a refused handshake's close. Anyone who reaches the port
// can open those, so they are bounded per source address, per IPv6 /64 and
// in total, below the connection budget; new ones from one address are
// limited in rate; and each has a deadline by which it must have become a
// session or gone.
//
// A bound that is reached does not refuse the newcomer: a browser finishes
// its upgrade within tens of milliseconds, so the connection that gives
// way is one that has had its chance. A source or a network at its bound
// gives up its own oldest connection (a caller behind the same address as
// a crowd gets in, and the crowd only turns itself over). When the total is
// reached, the newcomer takes the place of a connection whose address has
// opened more connections lately than its own, or of one that has waited
// longer than `young_ms` from an address no quieter than the newcomer's
// was before it came: the oldest of the first kind, or else the oldest of
// the second. A fresh caller's address has
// opened one or two; a crowd that churns the table from many addresses
// makes each of them busier than that, so the caller pushes the crowd out,
// and the crowd never pushes out a caller that has not had its time. Only
// a crowd of addresses as quiet as the caller's, each of them new within
// the last `young_ms`, can fill the table so that the newcomer is refused.
//
// How many connections an address has opened lately: every attempt, kept
// or refused, counts one, decaying by half every kActivityHalfLifeMs, but
// one that became a session with a valid call token: a caller who tries
// again and again stays as quiet as a fresh one.
//
// Main thread only: the websocket callback reports every event, with the
// time in milliseconds of one monotonic clock.
class PendingConnections {
 public:
  struct Limits {
    uint32_t per_source = 0;
    uint32_t per_network = 0;
    uint32_t total = 0;
    // New connections from one source: a burst of this many, then this many
    // a second.
    uint32_t burst = 0;
    uint32_t per_second = 0;
    int64_t deadline_ms = 0;
    // How long a connection is safe from a newcomer from an address as
    // quiet as its own.
    int64_t young_ms = 0;
  };

  // The limits within `budget` connections of every kind (ConnectionBudget):
  // at most half of it, so that sessions keep the rest.
  static Limits ForBudget(uint64_t budget);

  explicit PendingConnections(const Limits& limits);

  enum class Verdict { kAccepted, kTooFast, kFull };
  // Why the evicted connection gave way.
  enum class Eviction { kNone, kSourceFull, kNetworkFull, kBusier, kOldest };
  struct Acceptance {
    Verdict verdict = Verdict::kAccepted;
    // An older pending connection to close at once for this one's sake.
    lws* evicted = nullptr;
    Eviction eviction = Eviction::kNone;
  };

  // A connection from `source` was accepted: whether it may stay. A kept
  // one counts from its OnCreated on, which follows before any other
  // connection is accepted.
  Acceptance Accept(const SourceKey& source, int64_t now_ms);
  // The library made the accepted connection's record.
  void OnCreated(lws* wsi, int64_t now_ms);
  // `wsi` became a session with a valid call token: it no longer counts,
  // nor does its attempt count toward its address's activity.
  void OnAdmitted(lws* wsi, int64_t now_ms);
  // The library freed `wsi`'s record. True when that ended a crowd: the
  // last of at least kCrowd pending connections at once, whose memory the
  // caller may now give back to the system.
  bool OnDestroyed(lws* wsi);

  // Why `verdict` refused a connection, in words with the limit's figures.
  std::string RefusalReason(Verdict verdict) const;
  // Why a connection gave way, in words with the limit's figures.
  std::string EvictionReason(Eviction eviction) const;

  // Whether `wsi` still counts, and so must be gone by its deadline.
  bool IsPending(lws* wsi) const;
  const Limits& limits() const { return limits_; }
  uint32_t pending() const { return pending_; }

  static constexpr uint32_t kCrowd = 64;
  static constexpr int64_t kActivityHalfLifeMs = 10000;

 private:
  struct KeyHash {
    size_t operator()(const SourceKey& key) const {
      return key.high * 31 + key.low + (key.ipv6 ? 7 : 0);
    }
  };
  struct Source {
    uint32_t pending = 0;
    double tokens = 0;  // of the rate's bucket
    double activity = 0;  // attempts, decayed to updated_ms
    int64_t updated_ms = 0;
  };
  struct Connection {
    SourceKey source;
    int64_t created_ms = 0;
  };

  // The source of `key`, its bucket refilled and its activity decayed to
  // `now_ms`.
  Source& SourceAt(const SourceKey& key, int64_t now_ms);
  // `source`'s activity at `now_ms`, without changing it.
  static double ActivityAt(const Source& source, int64_t now_ms);
  // Forgets sources without pending connections: first those that are
  // quiet again, and when that is not enough, the quieter half of the rest.
  void ForgetIdleSources(int64_t now_ms);
  // The oldest pending connection of `network` (or, when `whole_network`
  // is false, of the source `key`).
  lws* OldestOf(const SourceKey& key, bool whole_network) const;
  // The connection whose place a newcomer whose address's activity is
  // `activity` may take when the total is reached, and why; null for none.
  lws* VictimFor(double activity, int64_t now_ms, Eviction* why) const;
  void Uncount(lws* wsi);

  const Limits limits_;
  std::unordered_map<SourceKey, Source, KeyHash> sources_;
  // Pending connections per network, those with none left out.
  std::unordered_map<SourceKey, uint32_t, KeyHash> networks_;
  std::unordered_map<lws*, Connection> connections_;
  // The source of the connection just accepted, until its record is made.
  SourceKey accepted_;
  bool awaiting_record_ = false;
  uint32_t pending_ = 0;
  uint32_t most_pending_ = 0;  // since the last crowd ended
};

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_
