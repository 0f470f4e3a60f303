#ifndef GATEWAY_STORE_CALL_RECORD_STORE_H_
#define GATEWAY_STORE_CALL_RECORD_STORE_H_

#include <mysql.h>
#include <netinet/in.h>

#include <cstdint>

#include "gateway/store/call_state.h"
#include "gateway/store/db_endpoints.h"
#include "gateway/store/db_settings.h"
#include "gateway/store/status_write_result.h"
#include "gateway/store/store_failure.h"

// The call record: one per process, filled from the call row at start-up.
struct CallInfo_t {
  uint32_t call_id = 0;         // from the command line, at most kMaxCallId; "%d" in the statements
  int32_t ws_port = 0;          // wsPort: the signalling websocket's TCP port, 1 to 65535
  uint32_t audio_port = 0;      // audioPort: the device link's UDP port, 1 to 65535
  in_addr device_address = {};  // DeviceStatus.IpAddress, network byte order
};

// The gateway's whole use of the call-control system's database: one
// connection, one lookup of the call row, and status writes that read back
// whether the call has been ended. Every function blocks until the server
// answers and returns 0 on success, -1 otherwise.

// Where a start-up function fails, it says why in `failure` when one is given.

// Initialises the handle in the caller's storage and connects it, with
// automatic reconnection on and the settings' timeout on the connect and on
// every read and write: to the first server of PEERGATE_DB_HOST's list that
// takes the connection, which it names in `server` when one is given.
// Without a configured password it touches no server. After -1 the handle
// needs no closing.
int open_db_connection(MYSQL* mysql, const peergate::DbSettings& settings,
                       peergate::StoreFailure* failure = nullptr,
                       peergate::DbEndpoint* server = nullptr);

// Initialises the handle in the caller's storage and connects it to one
// server, as open_db_connection does but without a log line. False when it
// cannot: then the handle needs no closing, and `failure` holds the client
// library's reason (code 0 and no text: it could not set up a handle). The
// settings have a password.
bool ConnectCallDatabase(MYSQL* mysql, const peergate::DbSettings& settings,
                         const peergate::DbEndpoint& server, peergate::StatusWriteResult* failure);

// Fills the record's ports and device address from the row of its call_id,
// each checked as call_row_values says: a port outside 1 to 65535 or a
// device address that is not one host's refuses the row (-1). On -1 they
// are not to be used. A call id above kMaxCallId reads nothing.
int GetCallInfo(MYSQL* mysql, CallInfo_t* call, peergate::StoreFailure* failure = nullptr);

// Writes the word of `state` ('ready', 'running', 'idle', 'error') into the
// call row, then reads the row's status: -1 when it reads exactly "idle", the
// row is gone or a statement failed, meaning the process has to end. A value
// that is not a state, or a call id above kMaxCallId, writes nothing and
// gives -1. A failed statement is logged, unless `result` is given: then it
// tells the caller how the write went, and the caller says what it does
// about it.
int UpdateCallInfo(MYSQL* mysql, CallInfo_t* call, peergate::CallState state,
                   peergate::StatusWriteResult* result = nullptr);

#endif  // GATEWAY_STORE_CALL_RECORD_STORE_H_
