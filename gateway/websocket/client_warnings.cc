/*
 * Decides which log lines about clients are written. A warning passes its connection's own count
 * first and then a budget shared by the process, so a noisy connection stops drawing on that
 * budget after its fifth warning. The count stays in the session's record until the close line
 * reports the excess.
 */
#include "gateway/websocket/client_warnings.h"

#include "gateway/logging/log_lines.h"
#include "gateway/logging/log_rate_limit.h"
#include "gateway/websocket/client_address.h"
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
  // Counting goes on past the limit: after 8 warnings the close reports 8 - 5 = 3.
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

}  // namespace peergate
