#ifndef GATEWAY_STORE_STATUS_WRITE_RESULT_H_
#define GATEWAY_STORE_STATUS_WRITE_RESULT_H_

#include <string>

namespace peergate {

// How one status write (the update of the call row and the read of its
// status) went, or one connect to the database.
struct StatusWriteResult {
  enum class Kind {
    kWritten,    // the call goes on
    kCallEnded,  // the status reads "idle", or is NULL: the call-control side ended the call
    kRowGone,    // no row has the call's id any more
    kFailed,     // a statement or the connect failed: see the fields below
  };
  Kind kind = Kind::kWritten;
  unsigned int server_code = 0;  // mysql_errno
  std::string error;             // mysql_error
  std::string statement;         // the statement that failed; empty for a connect
};

// Whether a failure with this error number may pass by itself, so that the
// same write a little later, or on another server of the list, can
// succeed: a connection that is lost, refused or not made, a server that is
// shutting down, out of connections or read-only, a lock wait or deadlock,
// a cluster node that is not ready. What stays until someone acts (grants,
// missing tables or columns, wrong credentials) is not.
bool IsTransientDbError(unsigned int code);

}  // namespace peergate

#endif  // GATEWAY_STORE_STATUS_WRITE_RESULT_H_
