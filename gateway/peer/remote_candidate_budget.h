#ifndef GATEWAY_PEER_REMOTE_CANDIDATE_BUDGET_H_
#define GATEWAY_PEER_REMOTE_CANDIDATE_BUDGET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api/candidate.h"
#include "rtc_base/socket_address.h"
#include "rtc_base/synchronization/mutex.h"
#include "rtc_base/thread_annotations.h"

// The remote candidates one call takes. The media library checks every
// remote candidate it is given against every local one, and it takes one
// more for every new address that a valid check comes from; with thousands
// its network thread, and the main thread waiting on it, spend seconds on
// each new one. A browser has a few: this budget takes the first
// kMaxRemoteCandidates distinct ones, those learned from checks
// (peer-reflexive) among them, at most kMaxLearnedCandidates, and new ones
// no faster than kRemoteCandidateBurst at once and then one every
// kRemoteCandidateRefillMs; the rest are dropped before the library sees
// them, and counted.
//
// Taken from the main thread (the browser's candidates) and the network
// thread (the sources of checks); the lock guards everything.
namespace peergate {

inline constexpr int kMaxRemoteCandidates = 50;
inline constexpr int kMaxLearnedCandidates = 10;
inline constexpr int kRemoteCandidateBurst = 40;
inline constexpr int64_t kRemoteCandidateRefillMs = 200;

enum class CandidateOrigin {
  kSignalled,  // in an offer or a candidate message
  kLearned,    // the source of a valid check
};

enum class CandidateVerdict {
  kTaken,        // new, counted
  kRepeated,     // taken before; nothing new for the library
  kOverTotal,    // dropped: the call has all the candidates it takes
  kOverLearned,  // dropped: the call has learned all it takes from checks
  kOverRate,     // dropped: too many new ones too fast
};

class RemoteCandidateBudget {
 public:
  // `now_ms` on a monotonic clock (rtc::TimeMillis). A signalled candidate
  // whose address was learned before is the same candidate, now told: it is
  // taken again (the library makes the learned one a signalled one) without
  // counting twice.
  CandidateVerdict Take(const cricket::Candidate& candidate, CandidateOrigin origin,
                        int64_t now_ms);
  // Whether the call has taken a candidate with this transport and address.
  bool Knows(const std::string& protocol, const rtc::SocketAddress& address);

  // Candidates dropped so far.
  uint64_t dropped() const;
  // Gives back a signalled candidate that the library did not take after
  // all, so that it counts only once it does.
  void Forget(const cricket::Candidate& candidate);
  // Gives back every candidate taken, for a peer connection that has none:
  // they may all come again. What was dropped, and the rate, stay counted.
  void ForgetTaken();

  // After a drop: the call's one warning about them, at the first; the
  // others are only counted. `address` is the dropped candidate's.
  void WarnOfDrop(CandidateVerdict verdict, const rtc::SocketAddress& address);

 private:
  struct Taken {
    std::string protocol;
    rtc::SocketAddress address;
    CandidateOrigin origin;
  };
  Taken* Find(const std::string& protocol, const rtc::SocketAddress& address)
      RTC_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool TakeToken(int64_t now_ms) RTC_EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool FirstDrop();

  mutable webrtc::Mutex mutex_;
  std::vector<Taken> taken_ RTC_GUARDED_BY(mutex_);
  int learned_ RTC_GUARDED_BY(mutex_) = 0;
  int tokens_ RTC_GUARDED_BY(mutex_) = kRemoteCandidateBurst;
  int64_t refilled_at_ms_ RTC_GUARDED_BY(mutex_) = -1;
  uint64_t dropped_ RTC_GUARDED_BY(mutex_) = 0;
  bool warned_ RTC_GUARDED_BY(mutex_) = false;
};

}  // namespace peergate

#endif  // GATEWAY_PEER_REMOTE_CANDIDATE_BUDGET_H_
