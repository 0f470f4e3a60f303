#ifndef GATEWAY_WEBSOCKET_SERVER_CHECK_H_
#define GATEWAY_WEBSOCKET_SERVER_CHECK_H_

#include <cstdint>
#include <string>

namespace peergate {

// Why the websocket library could not create the call's server, asked once
// it has refused: the library gives no reason of its own with its log off.
// Checks what it needs in its order (the certificate, the key, that they
// are a pair, the port) and describes the first that fails, with the TLS
// library's or the system's reason and what to set or fix.
std::string DescribeWebsocketServerFailure(const std::string& cert_path,
                                           const std::string& key_path, int32_t port);

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_SERVER_CHECK_H_
