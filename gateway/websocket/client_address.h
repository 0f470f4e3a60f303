#ifndef GATEWAY_WEBSOCKET_CLIENT_ADDRESS_H_
#define GATEWAY_WEBSOCKET_CLIENT_ADDRESS_H_

#include <string>

struct lws;

// The client's address for log lines, as the connection's accept gave it.
// Asking the socket later (getpeername) fails once the client has gone,
// which is just when the lines at a close are written; so the address is
// kept from the accept on, by descriptor, until the descriptor is accepted
// again for a new connection.
//
// Main thread only, like every websocket callback.
namespace peergate {

// At the accept of `fd`: remembers the client's address, as SourceOf
// (pending_connections.h) prints it.
void RememberClientAddress(int fd, std::string address);

// The address remembered for `fd`, "?" when there is none.
std::string ClientAddressOfSocket(int fd);

// The same for the connection `wsi` (null: "?").
std::string ClientAddress(lws* wsi);

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_CLIENT_ADDRESS_H_
