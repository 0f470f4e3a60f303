#include "gateway/store/mysql_call_row_link.h"

namespace peergate {
namespace {

// What the client library says of a handle without a connection
// (CR_SERVER_GONE_ERROR).
constexpr unsigned int kNotConnected = 2006;

}  // namespace

MysqlCallRowLink::MysqlCallRowLink(MYSQL* mysql, const CallInfo_t& call,
                                   const DbSettings& settings, const DbEndpoint& server)
    : mysql_(mysql), call_(call), settings_(settings), server_(server) {}

MysqlCallRowLink::~MysqlCallRowLink() {
  Close();
}

StatusWriteResult MysqlCallRowLink::WriteStatus(CallState state) {
  if (!connected_) {
    // The last reconnect failed: a server the writer has to replace.
    return {StatusWriteResult::Kind::kFailed, kNotConnected, "not connected", std::string()};
  }
  StatusWriteResult result;
  UpdateCallInfo(mysql_, &call_, state, &result);
  return result;
}

bool MysqlCallRowLink::Reconnect(const DbEndpoint& server, StatusWriteResult* failure) {
  Close();
  server_ = server;
  connected_ = ConnectCallDatabase(mysql_, settings_, server, failure);
  return connected_;
}

std::string MysqlCallRowLink::Where() const {
  return DescribeDbEndpoint(server_, settings_);
}

void MysqlCallRowLink::Close() {
  if (connected_) {
    mysql_close(mysql_);
    connected_ = false;
  }
}

}  // namespace peergate
