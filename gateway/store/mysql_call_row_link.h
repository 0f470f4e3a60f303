#ifndef GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_
#define GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/store/call_record_store.h"
#include "gateway/store/call_row_link.h"
#include "gateway/store/given_up_connection.h"

namespace peergate {

// The call row link over the client library: the handle that
// open_db_connection connected to `server` and GetCallInfo read the call
// row with, from then on this link's alone (it closes it).
//
// A connection that a statement got no answer on is given up abortively,
// and the next connection ends what the server still has of it before the
// next write (given_up_connection.h).
class MysqlCallRowLink : public CallRowLink {
 public:
  MysqlCallRowLink(MYSQL* mysql, const CallInfo_t& call, const DbSettings& settings,
                   const DbEndpoint& server);
  ~MysqlCallRowLink() override;

  MysqlCallRowLink(const MysqlCallRowLink&) = delete;
  MysqlCallRowLink& operator=(const MysqlCallRowLink&) = delete;

  StatusWriteResult WriteStatus(CallState state) override;
  bool Reconnect(const DbEndpoint& server, StatusWriteResult* failure) override;
  std::string Where() const override;
  void Close() override;

 private:
  // The handle has a new connection (ours, or the client library's own
  // reconnect): abortive on failure from now on, its session noted.
  void Adopt();
  void GiveUp(const ServerSession& session);
  // Closes the connection: abortively when a statement is unanswered on it.
  void CloseConnection(bool abortive);

  MYSQL* const mysql_;
  CallInfo_t call_;
  const DbSettings settings_;
  DbEndpoint server_;
  bool connected_ = true;
  // The connection's session, while there is one over TCP.
  std::optional<ServerSession> session_;
  // A statement on the connection got no answer: the server may still run it.
  bool unanswered_ = false;
  // The latest sessions given up with a statement unanswered, ended on each
  // new connection (on the server they were on).
  std::vector<ServerSession> given_up_;
};

}  // namespace peergate

#endif  // GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_
