#ifndef GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_
#define GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_

#include <mysql.h>

#include <string>

#include "gateway/store/call_record_store.h"
#include "gateway/store/call_row_link.h"

namespace peergate {

// The call row link over the client library: the handle that
// open_db_connection connected to `server` and GetCallInfo read the call
// row with, from then on this link's alone (it closes it).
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
  MYSQL* const mysql_;
  CallInfo_t call_;
  const DbSettings settings_;
  DbEndpoint server_;
  bool connected_ = true;
};

}  // namespace peergate

#endif  // GATEWAY_STORE_MYSQL_CALL_ROW_LINK_H_
