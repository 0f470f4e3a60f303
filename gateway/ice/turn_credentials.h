#ifndef GATEWAY_ICE_TURN_CREDENTIALS_H_
#define GATEWAY_ICE_TURN_CREDENTIALS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace peergate {

// What the gateway authenticates with at a TURN server.
struct TurnCredentials {
  std::string username;
  std::string password;
};

// Time-limited credentials from a secret that the TURN server shares (the
// REST convention of TURN servers, coturn's use-auth-secret): the username
// is "EXPIRY:CALLID", EXPIRY the Unix time after which the server refuses
// it, and the password the base64 of HMAC-SHA1(secret, username).
TurnCredentials TimeLimitedTurnCredentials(std::string_view secret, uint32_t call_id,
                                           int64_t expiry);

}  // namespace peergate

#endif  // GATEWAY_ICE_TURN_CREDENTIALS_H_
