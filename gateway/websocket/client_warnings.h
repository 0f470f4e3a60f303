#ifndef GATEWAY_WEBSOCKET_CLIENT_WARNINGS_H_
#define GATEWAY_WEBSOCKET_CLIENT_WARNINGS_H_

#include <cstdint>

#include "gateway/signalling/per_session_data_echo.h"

struct lws;

// Lines about websocket clients (refused handshakes, dropped messages) come
// as fast as a client can send, so their number is bounded: the first few
// warnings about each connection, and a budget of lines for the process;
// what is held back is counted and the count logged.
//
// Main thread only, like every websocket callback.
namespace peergate {

inline constexpr uint32_t kWarningsLoggedPerConnection = 5;
// The process's budget: this many lines at once, then one a second.
inline constexpr uint32_t kClientLinesBurst = 50;
inline constexpr int64_t kClientLineRefillMs = 1000;

// Whether one more line about a client fits the process's budget. When
// lines were held back before it, their count is logged first.
bool MayLogAboutClient();

// Whether one more warning about a message of `session` may be logged:
// the first kWarningsLoggedPerConnection of the connection, within the
// process's budget. Counts it either way. A null `session` (a message that
// did not come from a connection) has only the process's budget.
bool MayWarnAbout(per_session_data__echo* session);

// When `session` closes: one line with the number of warnings about it that
// were not logged, if there were any.
void ReportUnloggedWarnings(lws* wsi, const per_session_data__echo* session);

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_CLIENT_WARNINGS_H_
