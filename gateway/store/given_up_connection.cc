/*
 * Sets how a database connection's socket closes, and ends server sessions left over from earlier
 * connections. SessionOf has to run while a connection is open, as it asks the socket for its
 * local port. EndGivenUpSessions later takes such records on another connection, looks their ids
 * up in the process list, and kills those whose port matches too.
 */
#include "gateway/store/given_up_connection.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>
#include <string>

namespace peergate {

void CloseAbortively(MYSQL* mysql, bool abortive) {
  const my_socket socket = mysql_get_socket(mysql);
  if (socket < 0) {
    return;
  }
  // The first field turns lingering on or off and the second is its time in seconds; off brings
  // back the ordinary close.
  const linger option{abortive ? 1 : 0, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

std::optional<ServerSession> SessionOf(MYSQL* mysql) {
  const my_socket socket = mysql_get_socket(mysql);
  sockaddr_storage local;
  socklen_t length = sizeof local;
  if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::nullopt;
  }
  uint16_t port;
  if (local.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
  } else if (local.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
  } else {
    return std::nullopt;
  }
  return ServerSession{mysql_thread_id(mysql), port};
}

bool HostNamesSession(const std::string& host, const ServerSession& session) {
  const std::string port = ":" + std::to_string(session.local_port);
  // The colon in the suffix makes the whole number count: port 5678 does not match a host ending
  // in ":45678". The size check refuses a port with no address before it.
  return host.size() > port.size() && host.ends_with(port);
}

void EndGivenUpSessions(MYSQL* mysql, const std::vector<ServerSession>& given_up) {
  if (given_up.empty()) {
    return;
  }
  std::string ids;
  for (const ServerSession& session : given_up) {
    ids += (ids.empty() ? "" : ",") + std::to_string(session.id);
  }
  const std::string lookup =
      "select ID, HOST from information_schema.PROCESSLIST where ID in (" + ids + ");";
  if (mysql_query(mysql, lookup.c_str()) != 0) {
    return;
  }
  // Storing the result fetches all its rows at once, which leaves the connection free for the kill
  // statements below.
  MYSQL_RES* result = mysql_store_result(mysql);
  if (result == nullptr) {
    return;
  }
  std::vector<unsigned long> ending;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    if (row[0] == nullptr || row[1] == nullptr) {
      continue;
    }
    unsigned long id = 0;
    const char* end = row[0] + std::strlen(row[0]);
    // from_chars stops at the first character that is no digit, so an ID with anything after its
    // number is skipped.
    if (std::from_chars(row[0], end, id).ptr != end) {
      continue;
    }
    for (const ServerSession& session : given_up) {
      if (session.id == id && HostNamesSession(row[1], session)) {
        ending.push_back(id);
      }
    }
  }
  mysql_free_result(result);
  for (const unsigned long id : ending) {
    // It may have ended meanwhile ("Unknown thread id"): then all is well.
    const std::string kill = "kill connection " + std::to_string(id) + ";";
    mysql_query(mysql, kill.c_str());
  }
}

}  // namespace peergate
