/*
 * Decides whether a packet from a given address may go on, trying the cheapest answers first.
 * Admits looks through its own lists, then AdmitsNewSource asks the budget, and a packet from a
 * still unknown source has to pass IsValidCheck before the budget is asked to take that source.
 * Credentials are set from another thread and sit behind the mutex; the address lists have no lock
 * and belong to the network thread.
 */
#include "gateway/peer/ice_source_gate.h"

#include <algorithm>
#include <utility>

#include "absl/strings/match.h"
#include "api/candidate.h"
#include "api/transport/stun.h"
#include "rtc_base/byte_buffer.h"
#include "rtc_base/net_helper.h"
#include "rtc_base/time_utils.h"

IceSourceGate::IceSourceGate(std::shared_ptr<peergate::RemoteCandidateBudget> budget)
    : budget_(std::move(budget)) {}

void IceSourceGate::SetLocalCredentials(std::vector<Credentials> credentials) {
  webrtc::MutexLock lock(&mutex_);
  credentials_ = std::move(credentials);
}

bool IceSourceGate::IsValidCheck(const char* data, size_t size) {
  // The fingerprint check reads only the header and the last attribute: a
  // datagram that is no STUN message at all goes no further.
  if (!cricket::StunMessage::ValidateFingerprint(data, size)) return false;
  cricket::StunMessage message;
  rtc::ByteBufferReader reader(data, size);
  if (!message.Read(&reader) || message.type() != cricket::STUN_BINDING_REQUEST) return false;
  const cricket::StunByteStringAttribute* username =
      message.GetByteString(cricket::STUN_ATTR_USERNAME);
  if (username == nullptr) return false;
  webrtc::MutexLock lock(&mutex_);
  for (const Credentials& local : credentials_) {
    const absl::string_view name = username->string_view();
    // The username must be the local fragment, a colon and the rest: for "gwUf", "gwUf:browser"
    // has its colon at index 4. The length test comes first so that the index is in range, and the
    // costlier integrity check runs last.
    if (name.size() > local.ufrag.size() && absl::StartsWith(name, local.ufrag) &&
        name[local.ufrag.size()] == ':' &&
        message.ValidateMessageIntegrity(local.password) ==
            cricket::StunMessage::IntegrityStatus::kIntegrityOk) {
      return true;
    }
  }
  return false;
}

bool IceSourceGate::AdmitsNewSource(const std::string& protocol, const rtc::SocketAddress& source,
                                    const char* data, size_t size) {
  // A candidate already taken needs no check, so its first packet may be media.
  if (budget_->Knows(protocol, source)) return true;
  if (!IsValidCheck(data, size)) return false;
  cricket::Candidate learned;
  learned.set_protocol(protocol);
  learned.set_address(source);
  const peergate::CandidateVerdict verdict =
      budget_->Take(learned, peergate::CandidateOrigin::kLearned, rtc::TimeMillis());
  // A repeated candidate already has its place, so it counts as admitted.
  if (verdict == peergate::CandidateVerdict::kTaken ||
      verdict == peergate::CandidateVerdict::kRepeated) {
    return true;
  }
  budget_->WarnOfDrop(verdict, source);
  return false;
}

bool IceSourceGate::Admits(const rtc::SocketAddress& source, const char* data, size_t size) {
  if (std::find(admitted_.begin(), admitted_.end(), source) != admitted_.end()) return true;
  if (std::find(servers_.begin(), servers_.end(), source) != servers_.end()) return true;
  if (!AdmitsNewSource(cricket::UDP_PROTOCOL_NAME, source, data, size)) return false;
  // Remembered so that later datagrams from this source skip the budget and the check.
  admitted_.push_back(source);
  return true;
}

bool IceSourceGate::AdmitsTcpConnection(const rtc::SocketAddress& source, const char* data,
                                        size_t size) {
  return AdmitsNewSource(cricket::TCP_PROTOCOL_NAME, source, data, size);
}

void IceSourceGate::OnSendTo(const rtc::SocketAddress& destination) {
  // A full list takes no newcomers and evicts nothing. Known candidates are left out so that they
  // don't use up the 16 places.
  if (servers_.size() >= kMaxServers ||
      std::find(admitted_.begin(), admitted_.end(), destination) != admitted_.end() ||
      std::find(servers_.begin(), servers_.end(), destination) != servers_.end() ||
      budget_->Knows(cricket::UDP_PROTOCOL_NAME, destination)) {
    return;
  }
  servers_.push_back(destination);
}
