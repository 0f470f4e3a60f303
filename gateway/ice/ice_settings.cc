/*
 * Turns the settings into the server entries of one call, with STUN and TURN apart because only
 * the TURN entry carries credentials.
 */
#include "gateway/ice/ice_settings.h"

namespace peergate {

std::vector<IceServer> IceServersForCall(const IceSettings& settings, uint32_t call_id,
                                         int64_t now) {
  std::vector<IceServer> servers;
  if (!settings.servers.stun_urls().empty()) {
    servers.push_back({settings.servers.stun_urls(), "", ""});
  }
  if (!settings.servers.turn_urls().empty()) {
    // The secret wins if both are set; with neither, username and password stay empty.
    const TurnCredentials credentials =
        settings.turn_secret
            ? TimeLimitedTurnCredentials(*settings.turn_secret, call_id,
                                         now + settings.turn_credential_seconds)
            : settings.fixed_turn_credentials.value_or(TurnCredentials());
    servers.push_back({settings.servers.turn_urls(), credentials.username, credentials.password});
  }
  return servers;
}

}  // namespace peergate
