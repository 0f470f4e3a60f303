#ifndef GATEWAY_STORE_DB_SETTINGS_H_
#define GATEWAY_STORE_DB_SETTINGS_H_

#include <optional>
#include <string>

namespace peergate {

// Connection parameters of the call database.
struct DbSettings {
  std::optional<std::string> host;                     // PEERGATE_DB_HOST; unset: local socket
  std::string user = "morva";                          // PEERGATE_DB_USER
  std::optional<std::string> password;                 // PEERGATE_DB_PASSWORD; no default
  std::string name = "tovo";                           // PEERGATE_DB_NAME
  unsigned int port = 3306;                            // PEERGATE_DB_PORT
  std::string socket = "/var/run/mysqld/mysqld.sock";  // PEERGATE_DB_SOCKET
  // PEERGATE_DB_TIMEOUT: the longest a connect, or a read or write of a
  // statement, may take. Every statement runs on the loop's thread, so this
  // bounds how long the websocket and the status refresh can stand still.
  unsigned int timeout_s = 5;
};

}  // namespace peergate

#endif  // GATEWAY_STORE_DB_SETTINGS_H_
