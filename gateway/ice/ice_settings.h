#ifndef GATEWAY_ICE_ICE_SETTINGS_H_
#define GATEWAY_ICE_ICE_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/ice/ice_server_list.h"
#include "gateway/ice/turn_credentials.h"

namespace peergate {

// A day: longer than any call, as a credential has to be for the gateway's
// refreshes of its relay during the call; coturn's examples use as much.
inline constexpr unsigned int kDefaultTurnCredentialSeconds = 86400;
inline constexpr unsigned int kMinTurnCredentialSeconds = 60;
inline constexpr unsigned int kMaxTurnCredentialSeconds = 30 * 86400;

// The STUN and TURN servers the gateway gathers candidates through. None by
// default: the peer and the gateway meet on the gateway's own addresses.
struct IceSettings {
  IceServerList servers;  // PEERGATE_ICE_SERVERS
  // For the TURN servers, one of: fixed credentials (PEERGATE_TURN_USERNAME
  // and the contents of PEERGATE_TURN_PASSWORD_FILE), or the secret they
  // share for time-limited ones (the contents of PEERGATE_TURN_SECRET_FILE),
  // which last PEERGATE_TURN_CREDENTIAL_SECONDS from the start of the call.
  std::optional<TurnCredentials> fixed_turn_credentials;
  std::optional<std::string> turn_secret;
  unsigned int turn_credential_seconds = kDefaultTurnCredentialSeconds;
};

// One entry of the peer connection's list of servers.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string password;
};

// What the peer connection of call `call_id`, starting at Unix time `now`,
// is to use: the STUN servers as one entry, the TURN servers with their
// credentials as another; nothing for none.
std::vector<IceServer> IceServersForCall(const IceSettings& settings, uint32_t call_id,
                                         int64_t now);

}  // namespace peergate

#endif  // GATEWAY_ICE_ICE_SETTINGS_H_
