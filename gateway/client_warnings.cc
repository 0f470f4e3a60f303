/*
 * Limits the log lines that clients can cause at two levels: a warning count kept in each
 * connection's session, then one budget shared by the whole process. What either level holds back
 * is counted and can be reported later as a number.
 */
#include "gateway/client_warnings.h"

#include <libwebsockets.h>

#include "gateway/log_lines.h"
#include "gateway/log_rate_limit.h"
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
  // The count also rises for warnings that are held back, which lets ReportUnloggedWarnings
  // subtract the limit from it. A connection over its limit returns here without drawing on the
  // shared budget.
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
  return address;
}

}  // namespace peergate
