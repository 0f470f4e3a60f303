/*
 * Decides for each remote candidate whether it is new, known or over a limit, and keeps the
 * accepted ones in a list searched by transport and address. Take looks there first, so a known
 * candidate passes through no limit; a new one must clear the total, the learned share and then a
 * token bucket. The public methods lock the mutex themselves, while Find and TakeToken expect it
 * held. WarnOfDrop locks it too, through FirstDrop, so it must be called after Take has returned,
 * not under the lock.
 */
#include "gateway/peer/remote_candidate_budget.h"

#include <algorithm>

#include "absl/strings/match.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "rtc_base/logging.h"

namespace peergate {
namespace {

std::string DropReason(CandidateVerdict verdict) {
  switch (verdict) {
    case CandidateVerdict::kTaken:
    case CandidateVerdict::kRepeated:
      break;
    case CandidateVerdict::kOverTotal:
      return kCandidateOverTotal + std::to_string(kMaxRemoteCandidates);
    case CandidateVerdict::kOverLearned:
      return kCandidateOverLearned + std::to_string(kMaxLearnedCandidates);
    case CandidateVerdict::kOverRate:
      return kCandidateOverRate + std::to_string(kRemoteCandidateBurst) + kCandidateRefill +
             std::to_string(kRemoteCandidateRefillMs) + kCandidateRefillUnit;
  }
  return "";
}

}  // namespace

// The transport is compared without regard to case, so "UDP" and "udp" at one address are one
// entry. The pointer goes into the vector: use it under the same lock and before an entry is added
// or erased.
RemoteCandidateBudget::Taken* RemoteCandidateBudget::Find(const std::string& protocol,
                                                          const rtc::SocketAddress& address) {
  for (Taken& taken : taken_) {
    if (taken.address == address && absl::EqualsIgnoreCase(taken.protocol, protocol)) {
      return &taken;
    }
  }
  return nullptr;
}

bool RemoteCandidateBudget::TakeToken(int64_t now_ms) {
  // A negative time means no token was asked for yet; the bucket starts full and its clock starts
  // here.
  if (refilled_at_ms_ < 0) refilled_at_ms_ = now_ms;
  const int64_t refills = (now_ms - refilled_at_ms_) / kRemoteCandidateRefillMs;
  if (refills > 0) {
    tokens_ = static_cast<int>(std::min<int64_t>(kRemoteCandidateBurst, tokens_ + refills));
    // Moves on by whole refills only, so the remainder counts toward the next token: from 1000 to
    // 1500 ms gives two tokens and leaves the mark at 1400.
    refilled_at_ms_ += refills * kRemoteCandidateRefillMs;
  }
  if (tokens_ == 0) return false;
  --tokens_;
  return true;
}

CandidateVerdict RemoteCandidateBudget::Take(const cricket::Candidate& candidate,
                                             CandidateOrigin origin, int64_t now_ms) {
  webrtc::MutexLock lock(&mutex_);
  if (Taken* taken = Find(candidate.protocol(), candidate.address())) {
    if (origin == CandidateOrigin::kLearned || taken->origin == CandidateOrigin::kSignalled) {
      return CandidateVerdict::kRepeated;
    }
    // Told now: no longer one of those learned from checks.
    taken->origin = CandidateOrigin::kSignalled;
    // Frees a place among the learned ones; the list's size stays as it was.
    --learned_;
    return CandidateVerdict::kTaken;
  }
  CandidateVerdict verdict = CandidateVerdict::kTaken;
  if (static_cast<int>(taken_.size()) >= kMaxRemoteCandidates) {
    verdict = CandidateVerdict::kOverTotal;
  } else if (origin == CandidateOrigin::kLearned && learned_ >= kMaxLearnedCandidates) {
    // TakeToken comes last because it spends a token: a candidate refused by the limits above
    // costs none.
    verdict = CandidateVerdict::kOverLearned;
  } else if (!TakeToken(now_ms)) {
    verdict = CandidateVerdict::kOverRate;
  }
  if (verdict != CandidateVerdict::kTaken) {
    ++dropped_;
    return verdict;
  }
  taken_.push_back({candidate.protocol(), candidate.address(), origin});
  if (origin == CandidateOrigin::kLearned) ++learned_;
  return verdict;
}

bool RemoteCandidateBudget::Knows(const std::string& protocol, const rtc::SocketAddress& address) {
  webrtc::MutexLock lock(&mutex_);
  return Find(protocol, address) != nullptr;
}

uint64_t RemoteCandidateBudget::dropped() const {
  webrtc::MutexLock lock(&mutex_);
  return dropped_;
}

bool RemoteCandidateBudget::FirstDrop() {
  webrtc::MutexLock lock(&mutex_);
  if (dropped_ == 0 || warned_) return false;
  warned_ = true;
  return true;
}

void RemoteCandidateBudget::Forget(const cricket::Candidate& candidate) {
  webrtc::MutexLock lock(&mutex_);
  // Matches signalled entries only, so learned_ needs no change here.
  const auto taken = std::find_if(taken_.begin(), taken_.end(), [&](const Taken& entry) {
    return entry.origin == CandidateOrigin::kSignalled && entry.address == candidate.address() &&
           absl::EqualsIgnoreCase(entry.protocol, candidate.protocol());
  });
  if (taken != taken_.end()) taken_.erase(taken);
}

void RemoteCandidateBudget::ForgetTaken() {
  webrtc::MutexLock lock(&mutex_);
  taken_.clear();
  // Counts entries of the list, so it has to be reset together with it.
  learned_ = 0;
}

void RemoteCandidateBudget::WarnOfDrop(CandidateVerdict verdict,
                                       const rtc::SocketAddress& address) {
  RTC_LOG_IF(LS_WARNING, FirstDrop())
      << kCandidateDropped << PeerText(address.ToString()) << kCandidateDroppedBecause
      << DropReason(verdict) << kCandidateDropsCounted;
}

}  // namespace peergate
