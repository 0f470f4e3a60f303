#ifndef GATEWAY_PEER_ICE_SOURCE_GATE_H_
#define GATEWAY_PEER_ICE_SOURCE_GATE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gateway/peer/remote_candidate_budget.h"
#include "rtc_base/socket_address.h"
#include "rtc_base/synchronization/mutex.h"
#include "rtc_base/thread_annotations.h"

// What reaches the media library on the call's ICE sockets. A datagram from
// an address the call knows (a remote candidate it took, or a STUN or TURN
// server it sent to) goes on; from any other address, only a valid
// connectivity check (a STUN binding request for the call's user fragment,
// signed with its ICE password) goes on, and only while the remote
// candidate budget takes its source as one learned from checks. The library
// would drop everything else from such an address itself; here it costs no
// more than a lookup, and a flood of checks from ever new source ports
// cannot grow the library's candidates and connections without bound. A
// connection to one of the call's ICE-TCP ports is judged the same way by
// its first packet (IceTcpGate).
class IceSourceGate {
 public:
  struct Credentials {
    std::string ufrag;
    std::string password;
  };

  explicit IceSourceGate(std::shared_ptr<peergate::RemoteCandidateBudget> budget);

  IceSourceGate(const IceSourceGate&) = delete;
  IceSourceGate& operator=(const IceSourceGate&) = delete;

  // The ICE credentials of the call's answer, from the thread that makes
  // it; until then no check from a new address is valid.
  void SetLocalCredentials(std::vector<Credentials> credentials);

  // Whether the datagram of `size` bytes at `data` from `source` goes on to
  // the library. Network thread only: once per datagram of the call.
  bool Admits(const rtc::SocketAddress& source, const char* data, size_t size);

  // Whether a TCP connection from `source` whose first packet is the
  // `size` bytes at `data` goes on to the library: its source is a TCP
  // candidate the call took, or the packet is a valid check and the budget
  // takes the source as a TCP candidate learned from checks. Network
  // thread only: once per connection.
  bool AdmitsTcpConnection(const rtc::SocketAddress& source, const char* data, size_t size);

  // One of the call's sockets sends to `destination`. Beyond its remote
  // candidates, which the call knows already, that is one of its STUN and
  // TURN servers (PEERGATE_ICE_SERVERS), whose answers and relayed data go
  // on from then. Network thread only: once per datagram the call sends.
  void OnSendTo(const rtc::SocketAddress& destination);

  // The servers it keeps: each URL of PEERGATE_ICE_SERVERS names one, and a
  // name may stand for a few addresses.
  static constexpr size_t kMaxServers = 16;

 private:
  bool IsValidCheck(const char* data, size_t size);
  // A source the call has not admitted on `protocol` yet: whether it is a
  // candidate the budget knows, or the packet a valid check whose source
  // the budget takes as one learned from checks.
  bool AdmitsNewSource(const std::string& protocol, const rtc::SocketAddress& source,
                       const char* data, size_t size);

  const std::shared_ptr<peergate::RemoteCandidateBudget> budget_;

  webrtc::Mutex mutex_;
  std::vector<Credentials> credentials_ RTC_GUARDED_BY(mutex_);

  // Network thread only: the sources admitted so far, at most the budget's
  // kMaxRemoteCandidates, looked up before anything else; the servers sent
  // to, at most kMaxServers.
  std::vector<rtc::SocketAddress> admitted_;
  std::vector<rtc::SocketAddress> servers_;
};

#endif  // GATEWAY_PEER_ICE_SOURCE_GATE_H_
