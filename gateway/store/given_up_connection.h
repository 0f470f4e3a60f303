#ifndef GATEWAY_STORE_GIVEN_UP_CONNECTION_H_
#define GATEWAY_STORE_GIVEN_UP_CONNECTION_H_

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peergate {

// A connection to the database that a status write gave up on must not
// write anything later: its statement could otherwise still reach the row
// after a newer one written on the next connection (the kernel retransmits
// what a closed socket had not yet got through, and a server that received
// the statement runs it when it gets to it).
//
// So each of the call's connections is closed abortively when it fails
// (the socket's linger time is 0: a close discards what is unsent and
// resets the connection), and the next connection ends the server's side
// of the ones given up before it writes.

// Who a connection is on its server: the server's connection id and the
// local TCP port it comes from.
struct ServerSession {
  unsigned long id = 0;
  uint16_t local_port = 0;
};

// Makes any later close of the handle's connection abortive, or (false)
// orderly again, for a close that sends the server its goodbye. Nothing
// for a connection that is not over TCP.
void CloseAbortively(MYSQL* mysql, bool abortive);

// The connection's session, if it is over TCP (a local socket has nothing
// in flight to fear).
std::optional<ServerSession> SessionOf(MYSQL* mysql);

// Whether the processlist's HOST column ("address:port" of the client as
// the server sees it) names the session's local port: then the session is
// the given up one, and not another client's that has the same id on
// another server, or on the same server after a restart. A proxy between
// the two hides the port, and the session is left alone.
bool HostNamesSession(const std::string& host, const ServerSession& session);

// On a new connection: kills the server's side of each given up session
// that this server still has (it has to belong to the same user, and come
// from its port). Failures are left to the write that comes next.
void EndGivenUpSessions(MYSQL* mysql, const std::vector<ServerSession>& given_up);

}  // namespace peergate

#endif  // GATEWAY_STORE_GIVEN_UP_CONNECTION_H_
