/*
 * Connects to the call database and runs the gateway's statements on it through the MySQL C
 * client. Start-up goes through open_db_connection, which tries the configured servers in turn
 * with ConnectCallDatabase, and then GetCallInfo, which reads and checks the call row.
 * UpdateCallInfo writes a state and reads the row's status back to learn whether the call goes on.
 * The functions share the caller's MYSQL handle, so each result has to be stored and freed, and
 * further results drained, before the next statement. Start-up failures are reported through Fail,
 * status writes through a StatusWriteResult.
 */
#include "gateway/store/call_record_store.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/store/call_row_values.h"
#include "rtc_base/logging.h"

namespace {

// Bounds every snprintf below. Only a call id, and in the update a short state word, vary in the
// statements, so they stay far under this size.
constexpr size_t kStatementBytes = 2048;
// Passed to mysql_real_connect as client flags; with them on, a query can leave more than one
// result behind, which is why DrainResults exists.
constexpr unsigned long kMultiStatementsAndResults = 0x30000;
// An array and not a pointer, because ReadStatus takes its length with sizeof: 5 with the
// terminator, so 4 bytes are compared.
constexpr char kIdleStatus[] = "idle";

// The state's word as an SQL string literal; empty for a value that is not
// a state. The words are plain lower-case letters, so quoting is enough.
std::string StatusLiteral(peergate::CallState state) {
  const char* word = peergate::CallStateWord(state);
  return word == nullptr ? std::string() : "'" + std::string(word) + "'";
}

// Does nothing without a `failure`, so callers pass their optional pointer straight through. It
// sets all three fields, so no code or text of an earlier failure is left beside a new kind.
void Fail(peergate::StoreFailure* failure, peergate::StoreFailure::Kind kind,
          std::string text = std::string(), unsigned int server_code = 0) {
  if (failure != nullptr) {
    failure->kind = kind;
    failure->server_code = server_code;
    failure->text = std::move(text);
  }
}

void LogFailedStatement(const std::string& error, const std::string& sql) {
  RTC_LOG(LS_ERROR) << peergate::kQueryFailed << error << peergate::kQueryFailedStatement << sql;
}

// For the start-up lookup: a failure is both logged and put into `failure`. RunStatusStatement
// does not log, because there the caller of UpdateCallInfo may want to report the failure itself.
int RunStatement(MYSQL* mysql, const char* sql, peergate::StoreFailure* failure = nullptr) {
  if (mysql_query(mysql, sql) != 0) {
    LogFailedStatement(mysql_error(mysql), sql);
    Fail(failure, peergate::StoreFailure::Kind::kStatement, mysql_error(mysql), mysql_errno(mysql));
    return -1;
  }
  return 0;
}

// A statement of a status write: true when it ran, else the failure is in
// `result`.
bool RunStatusStatement(MYSQL* mysql, const char* sql, peergate::StatusWriteResult* result) {
  if (mysql_query(mysql, sql) == 0) {
    return true;
  }
  *result = {peergate::StatusWriteResult::Kind::kFailed, mysql_errno(mysql), mysql_error(mysql),
             sql};
  return false;
}

// Multiple statements are allowed on this connection, so a statement's
// further results have to be consumed before the next statement can run.
void DrainResults(MYSQL* mysql) {
  // An update has no rows, so mysql_store_result gives null and there is nothing to free. The loop
  // ends on any non-zero answer, which is either no further result or an error.
  do {
    if (MYSQL_RES* extra = mysql_store_result(mysql)) {
      mysql_free_result(extra);
    }
  } while (mysql_next_result(mysql) == 0);
}

// The first row of a result that has exactly `columns` non-NULL values.
// `null_kinds` says, for the failure, what a NULL in each column means.
MYSQL_ROW FirstCompleteRow(MYSQL_RES* result, unsigned int columns,
                           const peergate::StoreFailure::Kind* null_kinds = nullptr,
                           peergate::StoreFailure* failure = nullptr) {
  using Kind = peergate::StoreFailure::Kind;
  // A null result, when the rows could not be fetched, is refused here too, so callers can hand
  // over what mysql_store_result gave without a check of their own.
  if (result == nullptr || mysql_num_fields(result) != columns) {
    Fail(failure, Kind::kUnexpectedResult);
    return nullptr;
  }
  MYSQL_ROW row = mysql_fetch_row(result);
  if (row == nullptr) {
    Fail(failure, Kind::kNoCallRow);
    return nullptr;
  }
  // Columns are checked from the left, so the first NULL decides the failure: a call row lacking
  // both its ports and its address is reported as lacking ports. `null_kinds`, when given, needs
  // one entry per column.
  for (unsigned int i = 0; i < columns; ++i) {
    if (row[i] == nullptr) {
      Fail(failure, null_kinds != nullptr ? null_kinds[i] : Kind::kUnexpectedResult);
      return nullptr;
    }
  }
  // The row points into `result`, which stays the caller's to free; its values must be used or
  // copied before that.
  return row;
}

// The row's audioPort, wsPort and IpAddress (columns 0 to 2, none NULL)
// into the record, each checked: false, with the failure, when one of them
// is not something the call can use.
bool ReadCallRowValues(MYSQL_ROW row, CallInfo_t* call, peergate::StoreFailure* failure) {
  using Kind = peergate::StoreFailure::Kind;
  // The columns are checked in order and the first bad one is reported with its text as it stood
  // in the row.
  const std::optional<uint16_t> audio_port = peergate::ReadPortColumn(row[0]);
  if (!audio_port) {
    Fail(failure, Kind::kBadAudioPort, row[0]);
    return false;
  }
  const std::optional<uint16_t> ws_port = peergate::ReadPortColumn(row[1]);
  if (!ws_port) {
    Fail(failure, Kind::kBadWsPort, row[1]);
    return false;
  }
  in_addr address;
  // inet_pton takes only the full four-number dotted form, so "1.2.3", a host name or a trailing
  // space is refused. It stores the address in network byte order, as the record keeps it.
  if (inet_pton(AF_INET, row[2], &address) != 1) {
    RTC_LOG(LS_ERROR) << peergate::kBadDeviceAddress;
    Fail(failure, Kind::kBadDeviceAddress, row[2]);
    return false;
  }
  const peergate::DeviceAddressFault fault =
      peergate::CheckDeviceAddress(address, peergate::LocalBroadcastAddresses());
  if (fault != peergate::DeviceAddressFault::kNone) {
    Fail(failure, Kind::kDeviceAddressNotUnicast,
         std::string(row[2]) + " is " + peergate::DeviceAddressFaultText(fault));
    return false;
  }
  // The record is written only after all three values have passed, so a refused row leaves it as
  // it was.
  call->audio_port = *audio_port;
  call->ws_port = *ws_port;
  call->device_address = address;
  return true;
}

// The outcome of a status write whose statements ran: what the row's status
// says, as the select `sql` read it.
peergate::StatusWriteResult ReadStatus(MYSQL* mysql, const char* sql) {
  using Kind = peergate::StatusWriteResult::Kind;
  // Stored as a whole on the client, because mysql_num_rows below is only reliable for a result
  // that has been fetched completely.
  MYSQL_RES* result = mysql_store_result(mysql);
  if (result == nullptr) {
    // The statement ran, but its rows did not arrive.
    return {Kind::kFailed, mysql_errno(mysql), mysql_error(mysql), sql};
  }
  // Has to be worked out separately, since FirstCompleteRow returns null both for a missing row
  // and for a NULL status. The first becomes kRowGone, the second kCallEnded.
  const bool row_gone = mysql_num_fields(result) == 1 && mysql_num_rows(result) == 0;
  MYSQL_ROW row = FirstCompleteRow(result, 1);
  // Byte-exact: "Idle", "idle " and the empty text all let the call go on.
  const unsigned long* lengths = row != nullptr ? mysql_fetch_lengths(result) : nullptr;
  // Length and bytes must both match: "idle " has 5 bytes and "Idle" differs in its first, so
  // neither ends the call. A NULL status has no lengths and does end it.
  const bool go_on =
      lengths != nullptr && !(lengths[0] == sizeof kIdleStatus - 1 &&
                              std::memcmp(row[0], kIdleStatus, sizeof kIdleStatus - 1) == 0);
  // Freed only now, because `row` and `lengths` both point into the result.
  mysql_free_result(result);
  if (row_gone) {
    return {Kind::kRowGone, 0, std::string(), std::string()};
  }
  if (!go_on) {
    return {Kind::kCallEnded, 0, std::string(), std::string()};
  }
  DrainResults(mysql);
  return {Kind::kWritten, 0, std::string(), std::string()};
}

}  // namespace

int open_db_connection(MYSQL* mysql, const peergate::DbSettings& settings,
                       peergate::StoreFailure* failure, peergate::DbEndpoint* server) {
  using Kind = peergate::StoreFailure::Kind;
  if (mysql == nullptr) {
    return -1;
  }
  if (!settings.password) {
    RTC_LOG(LS_ERROR) << peergate::kNoDbPassword;
    Fail(failure, Kind::kNoPassword);
    return -1;
  }
  const std::vector<peergate::DbEndpoint> servers = peergate::DbEndpoints(settings);
  for (size_t i = 0; i < servers.size(); ++i) {
    peergate::StatusWriteResult refused;
    if (ConnectCallDatabase(mysql, settings, servers[i], &refused)) {
      if (server != nullptr) {
        *server = servers[i];
      }
      return 0;
    }
    // No code and no text means mysql_init failed. That is a problem of this process and not of
    // the server, so the remaining servers are not tried.
    if (refused.server_code == 0 && refused.error.empty()) {
      RTC_LOG(LS_ERROR) << peergate::kInitMysqlFailed;
      Fail(failure, Kind::kClientInit);
      return -1;
    }
    // Every refusal but the last is a warning and the loop moves on. With three servers that all
    // refuse, this gives two warnings and one error, and `failure` holds the third server's
    // reason.
    if (i + 1 < servers.size()) {
      RTC_LOG(LS_WARNING) << peergate::kServerRefusedAtStart
                          << peergate::DescribeDbEndpoint(servers[i], settings)
                          << peergate::kServerRefusedAtStartBecause << refused.error
                          << peergate::kServerRefusedAtStartNext;
      continue;
    }
    RTC_LOG(LS_ERROR) << peergate::kConnectFailed << refused.error;
    Fail(failure, Kind::kConnect, refused.error, refused.server_code);
  }
  return -1;
}

bool ConnectCallDatabase(MYSQL* mysql, const peergate::DbSettings& settings,
                         const peergate::DbEndpoint& server, peergate::StatusWriteResult* failure) {
  // Must come first, since it sets up the caller's storage; the options below only take effect
  // when set before mysql_real_connect.
  if (mysql_init(mysql) == nullptr) {
    *failure = {peergate::StatusWriteResult::Kind::kFailed, 0, std::string(), std::string()};
    return false;
  }
  const my_bool reconnect = 1;
  // With this on, the client library connects again by itself when a statement finds the
  // connection gone. The init command below is run again on such a reconnect, so the character set
  // is kept.
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &reconnect);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8");
  mysql_options(mysql, MYSQL_INIT_COMMAND, "SET NAMES utf8");
  // A server that stops answering must not hold a status write (and with
  // it the call's refresh) for longer.
  const unsigned int timeout_s = settings.timeout_s;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout_s);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeout_s);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout_s);
  // A null host makes the client library connect to the local server, where the socket path is
  // used.
  if (mysql_real_connect(mysql, server.host.empty() ? nullptr : server.host.c_str(),
                         settings.user.c_str(), settings.password->c_str(), settings.name.c_str(),
                         server.port, settings.socket.c_str(),
                         kMultiStatementsAndResults) == nullptr) {
    *failure = {peergate::StatusWriteResult::Kind::kFailed, mysql_errno(mysql), mysql_error(mysql),
                std::string()};
    // The error is read before this, as closing releases what the handle holds. Closing here is
    // also why callers need not close after a failure.
    mysql_close(mysql);
    return false;
  }
  return true;
}

int GetCallInfo(MYSQL* mysql, CallInfo_t* call, peergate::StoreFailure* failure) {
  using Kind = peergate::StoreFailure::Kind;
  // One entry per column of the select below, in the same order.
  static constexpr Kind kNullMeans[] = {Kind::kNoPorts, Kind::kNoPorts, Kind::kNoDeviceAddress};
  if (mysql == nullptr || call == nullptr || call->call_id > peergate::kMaxCallId) {
    return -1;
  }
  char sql[kStatementBytes];
  // The left join keeps a call row whose device is missing and gives it a NULL IpAddress. That way
  // it is reported as kNoDeviceAddress and not as kNoCallRow.
  std::snprintf(sql, sizeof sql,
                "select audioPort, wsPort, IpAddress from IpCall left join "
                "DeviceStatus on DeviceStatus.DeviceID = IpCall.device where id = %d;",
                static_cast<int>(call->call_id));
  if (RunStatement(mysql, sql, failure) != 0) {
    return -1;
  }
  MYSQL_RES* result = mysql_store_result(mysql);
  MYSQL_ROW row = FirstCompleteRow(result, 3, kNullMeans, failure);
  if (row == nullptr) {
    if (result != nullptr) {
      mysql_free_result(result);
    }
    return -1;
  }
  // Reads from `row`, so it has to run before the result is freed.
  const bool usable = ReadCallRowValues(row, call, failure);
  mysql_free_result(result);
  if (!usable) {
    return -1;
  }
  DrainResults(mysql);
  return 0;
}

int UpdateCallInfo(MYSQL* mysql, CallInfo_t* call, peergate::CallState state,
                   peergate::StatusWriteResult* result) {
  using Kind = peergate::StatusWriteResult::Kind;
  const std::string literal = StatusLiteral(state);
  peergate::StatusWriteResult outcome{Kind::kFailed, 0, "not a call state", std::string()};
  // The limit on the id is what makes the cast to int below valid: 4294967295 would otherwise be
  // formatted as -1 and address another row.
  if (mysql == nullptr || call == nullptr || call->call_id > peergate::kMaxCallId ||
      literal.empty()) {
    if (result != nullptr) {
      *result = outcome;
    }
    return -1;
  }
  const int call_id = static_cast<int>(call->call_id);
  char sql[kStatementBytes];
  std::snprintf(sql, sizeof sql,
                "update IpCall set webrtcStatus = %s, webrtcUpdate = now()  where id = %d;",
                literal.c_str(), call_id);
  // The write comes before the read, so the state reaches the row even when the call turns out to
  // have ended. If the update fails, the select is not sent and `outcome` keeps the update's
  // error.
  if (RunStatusStatement(mysql, sql, &outcome)) {
    DrainResults(mysql);
    std::snprintf(sql, sizeof sql, "select status from IpCall where id = %d;", call_id);
    if (RunStatusStatement(mysql, sql, &outcome)) {
      outcome = ReadStatus(mysql, sql);
    }
  }
  if (result != nullptr) {
    *result = outcome;
  } else if (outcome.kind == Kind::kFailed) {
    LogFailedStatement(outcome.error, outcome.statement);
  }
  // A call that has ended and a row that is gone also give -1, but they are not failures of a
  // statement and are not logged.
  return outcome.kind == Kind::kWritten ? 0 : -1;
}
