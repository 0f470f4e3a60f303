#ifndef GATEWAY_STORE_CALL_ROW_LINK_H_
#define GATEWAY_STORE_CALL_ROW_LINK_H_

#include <string>

#include "gateway/store/call_state.h"
#include "gateway/store/db_endpoints.h"
#include "gateway/store/status_write_result.h"

namespace peergate {

// The call's one connection to its database, as the call row's writer uses
// it: a status write on the connection as it is, or a new connection to
// another server. Used by one thread at a time.
class CallRowLink {
 public:
  virtual ~CallRowLink() = default;

  // The update of the call row and the read of its status, as
  // UpdateCallInfo makes them; nothing logged.
  virtual StatusWriteResult WriteStatus(CallState state) = 0;

  // Drops the connection and connects to `server`; false with the reason in
  // `failure`, and then no connection until the next Reconnect.
  virtual bool Reconnect(const DbEndpoint& server, StatusWriteResult* failure) = 0;

  // "host:port" of the server the connection goes to, or went to last.
  virtual std::string Where() const = 0;

  // Closes the connection, if there is one.
  virtual void Close() = 0;
};

}  // namespace peergate

#endif  // GATEWAY_STORE_CALL_ROW_LINK_H_
