#ifndef GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_
#define GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <unordered_map>

struct lws;

namespace peergate {

// Where a connection comes from, as the limits count it: an IPv4 address
// (also when it reaches the server as an IPv4-mapped IPv6 one), or the /64
// of an IPv6 address, since one host may hold every address of its /64.
struct SourceKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const SourceKey& other) const = default;
};

// The key of `address` (`length` bytes); none for what is neither IPv4 nor
// IPv6. `text` gets the address as a log line shows it.
bool SourceOf(const sockaddr* address, socklen_t length, SourceKey* key, std::string* text);

// The connections that have not become a session with a valid call token:
// from the accept on through the TLS handshake, HTTP requests, a websocket
// handshake and a refused handshake's close. Anyone who reaches the port
// can open those, so they are bounded per source address and in total,
// below the connection budget; new ones from one address are limited in
// rate; and each has a deadline by which it must have become a session or
// gone. A caller, whose address holds one or two of them, finds room
// unless every pending connection has an address of its own: when the total
// is reached, the oldest connection of the source that holds the most gives
// way, if that source holds at least two more than the newcomer's.
//
// Main thread only: the websocket callback reports every event, with the
// time in milliseconds of one monotonic clock.
class PendingConnections {
 public:
  struct Limits {
    uint32_t per_source;
    uint32_t total;
    // New connections from one source: a burst of this many, then this many
    // a second.
    uint32_t burst;
    uint32_t per_second;
    int64_t deadline_ms;
  };

  // The limits within `budget` connections of every kind (ConnectionBudget):
  // at most half of it, so that sessions keep the rest.
  static Limits ForBudget(uint64_t budget);

  explicit PendingConnections(const Limits& limits);

  enum class Verdict { kAccepted, kSourceFull, kTooFast, kFull };
  struct Acceptance {
    Verdict verdict = Verdict::kAccepted;
    // An older pending connection to close at once for this one's sake.
    lws* evicted = nullptr;
  };

  // A connection from `source` was accepted: whether it may stay. A kept
  // one counts from its OnCreated on, which follows before any other
  // connection is accepted.
  Acceptance Accept(const SourceKey& source, int64_t now_ms);
  // The library made the accepted connection's record.
  void OnCreated(lws* wsi, int64_t now_ms);
  // `wsi` became a session with a valid call token: it no longer counts.
  void OnAdmitted(lws* wsi);
  // The library freed `wsi`'s record. True when that ended a crowd: the
  // last of at least kCrowd pending connections at once, whose memory the
  // caller may now give back to the system.
  bool OnDestroyed(lws* wsi);

  // Why `verdict` refused a connection, in words with the limit's figures.
  std::string RefusalReason(Verdict verdict) const;

  // Whether `wsi` still counts, and so must be gone by its deadline.
  bool IsPending(lws* wsi) const;
  const Limits& limits() const { return limits_; }
  uint32_t pending() const { return pending_; }

  static constexpr uint32_t kCrowd = 64;

 private:
  struct KeyHash {
    size_t operator()(const SourceKey& key) const { return key.high * 31 + key.low; }
  };
  struct Source {
    uint32_t pending = 0;
    double tokens = 0;  // of the rate's bucket
    int64_t refilled_ms = 0;
  };
  struct Connection {
    SourceKey source;
    int64_t created_ms = 0;
  };

  Source& SourceAt(const SourceKey& key, int64_t now_ms);
  // Forgets sources without pending connections whose bucket is full, and,
  // when that is not enough, those without pending connections at all.
  void ForgetIdleSources(int64_t now_ms);
  // Makes room for one connection from `newcomer`: the oldest one of the
  // source that holds the most, if that holds at least two more.
  lws* Evict(const SourceKey& newcomer);
  void Uncount(lws* wsi, const Connection& connection);

  const Limits limits_;
  std::unordered_map<SourceKey, Source, KeyHash> sources_;
  std::unordered_map<lws*, Connection> connections_;
  // The source of the connection just accepted, until its record is made.
  SourceKey accepted_;
  bool awaiting_record_ = false;
  uint32_t pending_ = 0;
  uint32_t most_pending_ = 0;  // since the last crowd ended
};

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_PENDING_CONNECTIONS_H_
