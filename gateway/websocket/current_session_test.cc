#include "gateway/websocket/current_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace {

enum class Step { kOpenFirst, kOpenSecond, kCloseFirst };

// Without a real connection nothing may reach the websocket library, so
// each case sends a text longer than the send area. The line it causes
// shows whether a connection was current: with none the text is dropped for
// that, with one it is refused for its length.
TEST(CurrentSessionTest, NewestOpenIsCurrentAndAnyCloseLeavesNone) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool current;
  };
  const Case cases[] = {
      {"none opened", {}, false},
      {"one open", {Step::kOpenFirst}, true},
      {"the current one closed", {Step::kOpenFirst, Step::kCloseFirst}, false},
      {"a newer one open", {Step::kOpenFirst, Step::kOpenSecond}, true},
      {"the older, not current, one closed",
       {Step::kOpenFirst, Step::kOpenSecond, Step::kCloseFirst},
       false},
  };
  const std::string too_long(kMessageAreaBytes + 1, 'x');
  const std::string refused = peergate::kOutgoingTooLong + std::to_string(too_long.size()) +
                              peergate::kOutgoingTooLongAction;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    per_session_data__echo first = {};
    per_session_data__echo second = {};
    CurrentSession session;
    for (Step step : c.steps) {
      switch (step) {
        case Step::kOpenFirst:
          session.Open(&first);
          break;
        case Step::kOpenSecond:
          session.Open(&second);
          break;
        case Step::kCloseFirst:
          session.Close(&first);
          break;
      }
    }
    webrtc::LogCapture log;
    session.Send(too_long);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, peergate::kNoCurrentSession), c.current ? 0 : 1);
    EXPECT_EQ(log.Count(rtc::LS_ERROR, refused), c.current ? 1 : 0);
  }
}

}  // namespace
