#include "gateway/store/status_write_result.h"

#include <algorithm>
#include <iterator>

namespace peergate {
namespace {

// The server's and the client library's numbers (mysqld_error.h,
// errmsg.h), sorted.
constexpr unsigned int kTransientCodes[] = {
    1040,  // ER_CON_COUNT_ERROR: Too many connections (max_connections)
    1047,  // ER_UNKNOWN_COM_ERROR: a Galera node not ready ("WSREP has not yet prepared node")
    1053,  // ER_SERVER_SHUTDOWN
    1152,  // ER_ABORTING_CONNECTION
    1158,  // ER_NET_READ_ERROR
    1159,  // ER_NET_READ_INTERRUPTED
    1160,  // ER_NET_ERROR_ON_WRITE
    1161,  // ER_NET_WRITE_INTERRUPTED
    1180,  // ER_ERROR_DURING_COMMIT
    1203,  // ER_TOO_MANY_USER_CONNECTIONS (max_user_connections)
    1205,  // ER_LOCK_WAIT_TIMEOUT
    1213,  // ER_LOCK_DEADLOCK, also a Galera certification conflict
    1290,  // ER_OPTION_PREVENTS_STATEMENT: read_only
    1317,  // ER_QUERY_INTERRUPTED
    1792,  // ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION
    1836,  // ER_READ_ONLY_MODE
    1927,  // ER_CONNECTION_KILLED
    1969,  // ER_STATEMENT_TIMEOUT (max_statement_time)
    2002,  // CR_CONNECTION_ERROR: no server on the socket
    2003,  // CR_CONN_HOST_ERROR: no server at the host, or no answer in time
    2005,  // CR_UNKNOWN_HOST: the name does not resolve (now)
    2006,  // CR_SERVER_GONE_ERROR
    2013,  // CR_SERVER_LOST: also a read or write that timed out
    2055,  // CR_SERVER_LOST_EXTENDED
};

}  // namespace

bool IsTransientDbError(unsigned int code) {
  return std::binary_search(std::begin(kTransientCodes), std::end(kTransientCodes), code);
}

}  // namespace peergate
