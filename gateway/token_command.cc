/*
 * Turns a call id and an optional lifetime into signed URL arguments on standard output, after
 * checks that each end in a message on standard error and status 1.
 */
#include "gateway/token_command.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "gateway/logging/peer_text.h"
#include "gateway/signalling/call_token_signer.h"

namespace peergate {

int RunTokenCommand(uint32_t call_id, std::optional<uint32_t> seconds, const Settings& settings,
                    const std::vector<std::string>& setting_errors) {
  if (!setting_errors.empty()) {
    for (const std::string& error : setting_errors) {
      std::fprintf(stderr, "peergate --token: %s\n", LineText(error).c_str());
    }
    return 1;
  }
  // Must come before the signing below, which dereferences the optional secret.
  if (!settings.signalling_secret) {
    std::fputs(
        "peergate --token: no secret: set PEERGATE_SIGNALLING_SECRET_FILE (or "
        "PEERGATE_SIGNALLING_SECRET) as for the gateway\n",
        stderr);
    return 1;
  }
  const uint32_t longest = settings.token_max_seconds;
  // Only a lifetime the user gave can be refused; one equal to the limit passes.
  if (seconds && *seconds > longest) {
    std::fprintf(stderr,
                 "peergate --token: %u seconds is more than PEERGATE_TOKEN_MAX_SECONDS (%u): the "
                 "gateway would refuse that token\n",
                 *seconds, longest);
    return 1;
  }
  // The default is capped, not refused: with a limit of 120, no SECONDS gives now + 120, not now +
  // 300.
  const int64_t expires = static_cast<int64_t>(std::time(nullptr)) +
                          seconds.value_or(std::min(kDefaultTokenSeconds, longest));
  const std::string query =
      CallTokenSigner(*settings.signalling_secret, longest).MintQuery(call_id, expires);
  std::printf("%s\n", query.c_str());
  return 0;
}

}  // namespace peergate
