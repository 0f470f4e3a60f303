#ifndef GATEWAY_STORE_STORE_FAILURE_H_
#define GATEWAY_STORE_STORE_FAILURE_H_

#include <string>

#include "gateway/store/db_settings.h"

namespace peergate {

// Why opening the call database or reading the call row failed, kept for the
// one line the process prints when it cannot start.
struct StoreFailure {
  enum class Kind {
    kNone,
    kNoPassword,        // PEERGATE_DB_PASSWORD is not set
    kClientInit,        // the client library could not set up a handle
    kConnect,           // server_code, text: the client library's reason
    kStatement,         // server_code, text: the client library's reason
    kUnexpectedResult,  // no result set, or not the columns asked for
    kNoCallRow,         // no IpCall row has the call id
    kNoDeviceAddress,   // the join found no DeviceStatus row, or its IpAddress is NULL
    kNoPorts,           // audioPort or wsPort is NULL
    kBadDeviceAddress,  // text: an IpAddress that is not dotted-decimal IPv4
    kBadAudioPort,      // text: an audioPort that is not a port (1 to 65535)
    kBadWsPort,         // text: a wsPort that is not a port (1 to 65535)
    kDeviceAddressNotUnicast,  // text: the IpAddress and what it is instead
  };
  Kind kind = Kind::kNone;
  unsigned int server_code = 0;  // mysql_errno
  std::string text;
};

// The failure in words, with the setting or the column to fix.
std::string DescribeStoreFailure(const StoreFailure& failure, const DbSettings& settings);

// For an error of the server's connection limit (1040 "Too many
// connections", 1203 of the user's limit): which limit is reached, as the
// start-up line names it, for a line that quotes the error. Empty for any
// other error.
std::string ConnectionLimitReached(unsigned int code);

}  // namespace peergate

#endif  // GATEWAY_STORE_STORE_FAILURE_H_
