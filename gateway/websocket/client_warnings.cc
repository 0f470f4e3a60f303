#include "gateway/websocket/client_warnings.h"

#include <libwebsockets.h>

#include <string_view>

#include "gateway/logging/log_lines.h"
#include "gateway/logging/log_rate_limit.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"

namespace peergate {

bool MayLogAboutClient() {
  static LogRateLimit process_budget(kClientLinesBurst, kClientLineRefillMs);
  if (!process_budget.Allow(rtc::TimeMillis())) {
    return false;
  }
  if (const uint64_t unlogged = process_budget.TakeUnlogged()) {
    RTC_LOG(LS_WARNING) << kClientLinesNotLogged << unlogged;
  }
  return true;
}

bool MayWarnAbout(per_session_data__echo* session) {
  if (session != nullptr && ++session->warnings > kWarningsLoggedPerConnection) {
    return false;
  }
  return MayLogAboutClient();
}

void ReportUnloggedWarnings(lws* wsi, const per_session_data__echo* session) {
  if (session == nullptr || session->warnings <= kWarningsLoggedPerConnection) {
    return;
  }
  RTC_LOG_IF(LS_WARNING, MayLogAboutClient())
      << kWebsocketFrom << ClientAddress(wsi) << kWarningsNotLogged
      << session->warnings - kWarningsLoggedPerConnection;
}

std::string ClientAddress(lws* wsi) {
  char address[64] = "";
  if (wsi == nullptr || lws_get_peer_simple(wsi, address, sizeof address) == nullptr ||
      address[0] == '\0') {
    return "?";
  }
  // The server listens on IPv6 and IPv4 alike; an IPv4 client reads better
  // without its mapped-address prefix.
  constexpr std::string_view kMappedIpv4 = "::ffff:";
  const std::string_view text(address);
  if (text.substr(0, kMappedIpv4.size()) == kMappedIpv4 &&
      text.find('.') != std::string_view::npos) {
    return std::string(text.substr(kMappedIpv4.size()));
  }
  return address;
}

}  // namespace peergate
