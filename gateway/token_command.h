#ifndef GATEWAY_TOKEN_COMMAND_H_
#define GATEWAY_TOKEN_COMMAND_H_

#include <optional>
#include <string>
#include <vector>

#include "gateway/settings.h"

namespace peergate {

// How long a minted token opens its call when no SECONDS are given: long
// enough to load the page and connect, short enough that an old link is
// worth nothing.
inline constexpr long kDefaultTokenSeconds = 300;
inline constexpr long kMaxTokenSeconds = 366L * 24 * 3600;

// `peergate --token CALL_ID [SECONDS]`: prints the URL arguments
// "expires=...&token=..." that open call CALL_ID for SECONDS from now,
// signed with the configured secret, the way the call-control side makes
// them for the browser's page. Returns none when the command line is not
// this command; otherwise the process's exit status (0, or 1 with the
// reason on standard error). `setting_errors` are those of LoadSettings.
std::optional<int> RunTokenCommand(int argc, char** argv, const Settings& settings,
                                   const std::vector<std::string>& setting_errors);

}  // namespace peergate

#endif  // GATEWAY_TOKEN_COMMAND_H_
