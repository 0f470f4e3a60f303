#ifndef GATEWAY_STORE_DB_SETTINGS_H_
#define GATEWAY_STORE_DB_SETTINGS_H_

#include <optional>
#include <string>

namespace peergate {

// Connection parameters of the call database.
struct DbSettings {
  // PEERGATE_DB_HOST: a server or a list of them (db_endpoints.h); unset:
  // the local server through the socket.
  std::optional<std::string> host;
  std::string user = "morva";                          // PEERGATE_DB_USER
  std::optional<std::string> password;                 // PEERGATE_DB_PASSWORD; no default
  std::string name = "tovo";                           // PEERGATE_DB_NAME
  unsigned int port = 3306;                            // PEERGATE_DB_PORT
  std::string socket = "/var/run/mysqld/mysqld.sock";  // PEERGATE_DB_SOCKET
  // PEERGATE_DB_TIMEOUT: the longest a connect, or a read or write of a
  // statement, may take: how long a status write can wait for a server that
  // stopped answering before it counts as failed.
  unsigned int timeout_s = 5;
  // PEERGATE_DB_GRACE: for how long a failing status write is retried
  // (call_row_writer.h) before the call ends; 0 ends it at the first
  // failure.
  unsigned int grace_s = 0;
};

}  // namespace peergate

#endif  // GATEWAY_STORE_DB_SETTINGS_H_
