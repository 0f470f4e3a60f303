/*
 * Builds the text that explains why the call's row could not be read. DescribeStoreFailure picks a
 * sentence by the kind of failure; for a failed connect or statement it adds the failure's own
 * text and then advice, which ConnectAdvice or StatementAdvice chooses by error number. The other
 * kinds mostly name the column or setting to fix.
 */
#include "gateway/store/store_failure.h"

#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/store/db_endpoints.h"

namespace peergate {
namespace {

// The client library's and the server's error numbers that point at one
// setting.
constexpr unsigned int kDbAccessDenied = 1044;
constexpr unsigned int kAccessDenied = 1045;
// This limit is the whole server's and the next one is a single user's, so the two get different
// advice.
constexpr unsigned int kTooManyConnections = 1040;
constexpr unsigned int kTooManyUserConnections = 1203;
constexpr unsigned int kUnknownDatabase = 1049;
constexpr unsigned int kUnknownColumn = 1054;
constexpr unsigned int kTableAccessDenied = 1142;
constexpr unsigned int kNoSuchTable = 1146;

// What a port column must hold.
constexpr char kPortDigits[] = "1 to 65535 in decimal digits, nothing else";
// These three are the client library's own numbers, which start at 2000; the ones above are the
// server's.
constexpr unsigned int kUnknownHost = 2005;
constexpr unsigned int kServerGone = 2006;
constexpr unsigned int kServerLost = 2013;

// Worded to follow "cannot connect to the database": "through the socket PATH", or "at db1:3306,
// [fd00::2]:3307". It names the whole list, not one server of it.
std::string Server(const DbSettings& settings) {
  if (!settings.host) {
    return "through the socket " + settings.socket;
  }
  std::string servers;
  for (const DbEndpoint& server : DbEndpoints(settings)) {
    servers += (servers.empty() ? "" : ", ") + DescribeDbEndpoint(server, settings);
  }
  return "at " + servers;
}

// Shared by the advice for connects and for statements, as the one timeout bounds both. With the
// default setting it ends in "(5 s)".
std::string TimeoutAdvice(const DbSettings& settings) {
  return "the server must answer within PEERGATE_DB_TIMEOUT (" +
         std::to_string(settings.timeout_s) + " s)";
}

// Gives the clause that ends the message of a failed connect. A number that points at one cause
// has its own case; the others get advice that depends on whether a host is set, since only then
// do the host, port and timeout settings apply.
std::string ConnectAdvice(unsigned int code, const DbSettings& settings) {
  switch (code) {
    case kAccessDenied:
      return "check PEERGATE_DB_USER and PEERGATE_DB_PASSWORD";
    case kDbAccessDenied:
    case kUnknownDatabase:
      // A database that does not exist and one the user may not open both lead back to the name
      // setting.
      return "check PEERGATE_DB_NAME and the user's grants on it";
    case kUnknownHost:
      return "check PEERGATE_DB_HOST";
    case kTooManyConnections:
      return ConnectionLimitReached(code);
    case kTooManyUserConnections:
      // Written out here, not taken from ConnectionLimitReached, because this text includes the
      // user's name.
      return "the connection limit of PEERGATE_DB_USER (" + settings.user +
             ", max_user_connections) is reached: it needs one connection for every call at once";
    default:
      // The client library says "Can't connect" (2002) for a socket and for
      // TCP alike.
      return settings.host
                 ? "check PEERGATE_DB_HOST and PEERGATE_DB_PORT; " + TimeoutAdvice(settings)
                 : "check PEERGATE_DB_SOCKET, or set PEERGATE_DB_HOST for a server "
                   "over TCP";
  }
}

// Here the connection was made and a statement on it failed, so the advice is about tables, grants
// and response time, not about address or login.
std::string StatementAdvice(unsigned int code, const DbSettings& settings) {
  switch (code) {
    case kUnknownColumn:
    case kNoSuchTable:
      return "PEERGATE_DB_NAME (" + settings.name +
             ") must hold the call-control system's IpCall and DeviceStatus tables";
    case kTableAccessDenied:
      // UPDATE is asked for although a read failed: the status writes go through the same
      // connection later, and would need it.
      return "grant PEERGATE_DB_USER (" + settings.user +
             ") SELECT on IpCall and DeviceStatus, UPDATE on webrtcStatus and webrtcUpdate";
    case kServerGone:
    case kServerLost:
      // A read that runs into the timeout shows up as a lost connection (2013), hence the advice
      // on the timeout.
      return TimeoutAdvice(settings);
    default:
      return "check the database server's log";
  }
}

}  // namespace

// Each call holds one connection for as long as it lasts.
std::string ConnectionLimitReached(unsigned int code) {
  switch (code) {
    case kTooManyConnections:
      return "the server's connection limit (max_connections) is reached: it needs one "
             "connection for every call at once, besides its other clients";
    case kTooManyUserConnections:
      return "the connection limit of PEERGATE_DB_USER (max_user_connections) is reached: it "
             "needs one connection for every call at once";
    default:
      // Empty means that the number is not a connection limit, so a caller can pass in whatever
      // code it has and test the result.
      return std::string();
  }
}

// The line names the call already, so the texts say "the call".
std::string DescribeStoreFailure(const StoreFailure& failure, const DbSettings& settings) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new kind. kNone, or a value outside the enum, ends at the general text after the switch.
  switch (failure.kind) {
    case StoreFailure::Kind::kNone:
      break;
    case StoreFailure::Kind::kNoPassword:
      return kNoDbPassword;
    case StoreFailure::Kind::kClientInit:
      return "the database client library could not set up a connection (out of memory?)";
    case StoreFailure::Kind::kConnect:
      // For error 1045 on db1 this reads "cannot connect to the database at db1:3306: ", the
      // failure's text, then "; check PEERGATE_DB_USER and PEERGATE_DB_PASSWORD".
      return "cannot connect to the database " + Server(settings) + ": " + failure.text + "; " +
             ConnectAdvice(failure.server_code, settings);
    case StoreFailure::Kind::kStatement:
      return "reading the call's row failed: " + failure.text + "; " +
             StatementAdvice(failure.server_code, settings);
    case StoreFailure::Kind::kUnexpectedResult:
      // The first piece is made a std::string because two string literals cannot be joined with +.
      return std::string("the lookup of the call's row gave other columns than asked for; ") +
             "PEERGATE_DB_NAME (" + settings.name + ") must hold the call-control system's tables";
    case StoreFailure::Kind::kNoCallRow:
      return "no IpCall row of database " + settings.name +
             " has the call's id; check the call id and PEERGATE_DB_NAME";
    case StoreFailure::Kind::kNoDeviceAddress:
      return "the call's device has no DeviceStatus row with an IpAddress; fix IpCall.device or "
             "the device's row";
    case StoreFailure::Kind::kNoPorts:
      // One text serves both columns, as this kind does not tell which of them is unset.
      return "the call's row has no audioPort or no wsPort; both must be set";
    // The row's text as it stands, whatever bytes it holds, in one line.
    case StoreFailure::Kind::kBadDeviceAddress:
      return "the device address '" + PeerText(failure.text) +
             "' is not a dotted-decimal IPv4 address; fix DeviceStatus.IpAddress";
    case StoreFailure::Kind::kBadAudioPort:
      return "the call's audioPort '" + PeerText(failure.text) + "' is not a UDP port (" +
             kPortDigits + "); fix IpCall.audioPort";
    case StoreFailure::Kind::kBadWsPort:
      return "the call's wsPort '" + PeerText(failure.text) + "' is not a TCP port (" +
             kPortDigits + "); fix IpCall.wsPort";
    case StoreFailure::Kind::kDeviceAddressNotUnicast:
      return "the device address " + failure.text +
             ", not one device's; fix DeviceStatus.IpAddress";
  }
  return "the call database failed";
}

}  // namespace peergate
