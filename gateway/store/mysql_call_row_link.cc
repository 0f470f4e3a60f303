#include "gateway/store/mysql_call_row_link.h"

#include <errmsg.h>

namespace peergate {
namespace {

// What the client library says of a handle without a connection
// (CR_SERVER_GONE_ERROR).
constexpr unsigned int kNotConnected = 2006;

// Enough for every connection a grace can give up on the servers of a list.
constexpr size_t kGivenUpSessionsKept = 8;

}  // namespace

MysqlCallRowLink::MysqlCallRowLink(MYSQL* mysql, const CallInfo_t& call,
                                   const DbSettings& settings, const DbEndpoint& server)
    : mysql_(mysql), call_(call), settings_(settings), server_(server) {
  Adopt();
}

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
  if (session_ && mysql_thread_id(mysql_) != session_->id) {
    // The client library reconnected by itself, after the connection broke
    // with a statement on it.
    GiveUp(*session_);
    Adopt();
  }
  // The client library's own errors (the server's are below 2000) are
  // those of a server that did not answer.
  unanswered_ = result.kind == StatusWriteResult::Kind::kFailed &&
                result.server_code >= CR_MIN_ERROR;
  return result;
}

bool MysqlCallRowLink::Reconnect(const DbEndpoint& server, StatusWriteResult* failure) {
  CloseConnection(unanswered_);
  server_ = server;
  connected_ = ConnectCallDatabase(mysql_, settings_, server, failure);
  if (!connected_) {
    return false;
  }
  Adopt();
  EndGivenUpSessions(mysql_, given_up_);
  return true;
}

std::string MysqlCallRowLink::Where() const {
  return DescribeDbEndpoint(server_, settings_);
}

void MysqlCallRowLink::Close() {
  CloseConnection(false);
}

void MysqlCallRowLink::Adopt() {
  CloseAbortively(mysql_, true);
  session_ = SessionOf(mysql_);
  unanswered_ = false;
}

void MysqlCallRowLink::GiveUp(const ServerSession& session) {
  given_up_.push_back(session);
  if (given_up_.size() > kGivenUpSessionsKept) {
    given_up_.erase(given_up_.begin());
  }
}

void MysqlCallRowLink::CloseConnection(bool abortive) {
  if (!connected_) {
    return;
  }
  if (abortive && session_) {
    GiveUp(*session_);
  }
  // The client library closes a connection abortively by itself when a
  // statement on it fails; an orderly one says goodbye to the server.
  CloseAbortively(mysql_, abortive);
  mysql_close(mysql_);
  connected_ = false;
  session_.reset();
}

}  // namespace peergate
