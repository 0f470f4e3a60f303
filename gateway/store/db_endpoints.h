#ifndef GATEWAY_STORE_DB_ENDPOINTS_H_
#define GATEWAY_STORE_DB_ENDPOINTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/store/db_settings.h"

namespace peergate {

// One database server that the gateway may use: a host over TCP, or, with
// an empty host, the local server through PEERGATE_DB_SOCKET.
struct DbEndpoint {
  std::string host;  // a name or an address; an IPv6 literal without brackets
  unsigned int port = 0;

  bool operator==(const DbEndpoint&) const = default;
};

// PEERGATE_DB_HOST as a list of servers: entries separated by commas, each
// `host`, `host:port`, `[v6address]` or `[v6address]:port` (an IPv6
// address may also stand bare, without a port), blanks around an entry
// ignored; an entry without a port takes `default_port`. None for text
// that is no such list: an empty entry, a port that is not 1 to 65535, a
// bracket that does not close.
std::optional<std::vector<DbEndpoint>> ParseDbHostList(std::string_view text,
                                                       unsigned int default_port);

// The servers of the settings, in the order they are tried: those of
// PEERGATE_DB_HOST, or the local socket when it is unset. A host setting
// that LoadSettings would refuse gives the text as one host.
std::vector<DbEndpoint> DbEndpoints(const DbSettings& settings);

// "host:port", "[v6address]:port", or "the socket PATH".
std::string DescribeDbEndpoint(const DbEndpoint& endpoint, const DbSettings& settings);

}  // namespace peergate

#endif  // GATEWAY_STORE_DB_ENDPOINTS_H_
