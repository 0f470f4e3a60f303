#ifndef GATEWAY_ICE_ICE_SERVER_LIST_H_
#define GATEWAY_ICE_ICE_SERVER_LIST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peergate {

// The STUN and TURN servers of PEERGATE_ICE_SERVERS, through which the
// gateway also gathers server-reflexive and relayed candidates, for peers
// that cannot reach its own addresses.
class IceServerList {
 public:
  // `listed` holds URLs separated by blanks or commas (RFC 7064, RFC 7065):
  //   stun:HOST[:PORT]
  //   turn:HOST[:PORT][?transport=udp|tcp]
  //   turns:HOST[:PORT][?transport=tcp]
  // HOST is a DNS name, an IPv4 address or an IPv6 one in brackets, PORT
  // 1 to 65535 without leading zeros (the default 3478, 5349 for turns); no
  // user info (the credentials are settings of their own). At most
  // kMaxServers. On a URL that is none of these returns none and says which
  // one and why in `error`, the URL made safe for one line and without what
  // comes before an '@'.
  static std::optional<IceServerList> Parse(std::string_view listed, std::string* error);

  // In the order listed; the scheme lower-cased, the rest as given.
  const std::vector<std::string>& stun_urls() const { return stun_urls_; }
  const std::vector<std::string>& turn_urls() const { return turn_urls_; }

  static constexpr size_t kMaxServers = 8;

 private:
  std::vector<std::string> stun_urls_;
  std::vector<std::string> turn_urls_;
};

}  // namespace peergate

#endif  // GATEWAY_ICE_ICE_SERVER_LIST_H_
