#ifndef GATEWAY_TOKEN_COMMAND_H_
#define GATEWAY_TOKEN_COMMAND_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gateway/settings.h"

namespace peergate {

// How long a minted token opens its call when no SECONDS are given: long
// enough to load the page and connect, short enough that an old link is
// worth nothing. PEERGATE_TOKEN_MAX_SECONDS, when lower, is the default.
inline constexpr uint32_t kDefaultTokenSeconds = 300;

// `peergate --token CALL_ID [SECONDS]`, its command line already read:
// prints the URL arguments "expires=...&token=..." that open call `call_id`
// for `seconds` (kDefaultTokenSeconds when none) from now, signed with the
// configured secret, the way the call-control side makes them for the
// browser's page; never for longer than PEERGATE_TOKEN_MAX_SECONDS, whose
// tokens the gateway would refuse. Returns the process's exit status: 0, or
// 1 with the reason on standard error. `setting_errors` are those of
// LoadSettings.
int RunTokenCommand(uint32_t call_id, std::optional<uint32_t> seconds, const Settings& settings,
                    const std::vector<std::string>& setting_errors);

}  // namespace peergate

#endif  // GATEWAY_TOKEN_COMMAND_H_
