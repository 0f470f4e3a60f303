#include "gateway/websocket/current_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace {

// Records of three connections; the first two share a call token.
class Records {
 public:
  Records() {
    for (per_session_data__echo& record : records_) {
      OpenMessageAreas(&record);
    }
    records_[0].token_expires = records_[1].token_expires = 1'700'000'300;
    records_[2].token_expires = 1'700'000'301;
  }
  ~Records() {
    for (per_session_data__echo& record : records_) {
      ReleaseMessageAreas(&record);
    }
  }
  per_session_data__echo* operator[](int index) { return &records_[index]; }

 private:
  per_session_data__echo records_[3] = {};
};

enum class Act { kOpen, kClose, kOffer, kRelease };
struct Step {
  Act act;
  int record;
};

TEST(CurrentSessionTest, NewestIsCurrentUntilAnOfferMakesItsSessionTheCaller) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int current;  // -1: none
    std::vector<int> taken;  // whose messages the call takes
    int held;  // sessions closed as an open one holds their token
    int turned;  // sessions closed because another is the caller
  };
  const Case cases[] = {
      {"none opened", {}, -1, {0, 1, 2}, 0, 0},
      {"one open", {{Act::kOpen, 2}}, 2, {0, 1, 2}, 0, 0},
      {"the current one closed", {{Act::kOpen, 2}, {Act::kClose, 2}}, -1, {0, 1, 2}, 0, 0},
      {"a newer one, another token", {{Act::kOpen, 0}, {Act::kOpen, 2}}, 2, {0, 1, 2}, 0, 0},
      {"the older one closed", {{Act::kOpen, 0}, {Act::kOpen, 2}, {Act::kClose, 0}}, 2,
       {0, 1, 2}, 0, 0},
      // The newer one is closing: its messages are no longer taken.
      {"a newer one with the same token", {{Act::kOpen, 0}, {Act::kOpen, 1}}, 0, {0, 2}, 1, 0},
      {"the same token after the older one closed",
       {{Act::kOpen, 0}, {Act::kClose, 0}, {Act::kOpen, 1}}, 1, {0, 1, 2}, 0, 0},
      {"an older one's offer",
       {{Act::kOpen, 0}, {Act::kOpen, 2}, {Act::kOffer, 0}}, 0, {0}, 0, 1},
      {"the others closing leave the caller current",
       {{Act::kOpen, 0}, {Act::kOpen, 2}, {Act::kOffer, 0}, {Act::kClose, 2}}, 0, {0}, 0, 1},
      {"a second offer changes nothing",
       {{Act::kOpen, 0}, {Act::kOpen, 2}, {Act::kOffer, 0}, {Act::kOffer, 2}}, 0, {0}, 0, 1},
      {"after the caller closed, none and nobody",
       {{Act::kOpen, 2}, {Act::kOffer, 2}, {Act::kClose, 2}, {Act::kOpen, 0}}, -1, {}, 0, 0},
      // The media library could not answer the caller's offer. The one
      // turned away for it stays refused.
      {"a released caller's call takes anyone's offer",
       {{Act::kOpen, 0}, {Act::kOpen, 2}, {Act::kOffer, 2}, {Act::kRelease, 2}, {Act::kClose, 0},
        {Act::kOpen, 1}},
       1, {1, 2}, 0, 1},
      {"released after the caller closed",
       {{Act::kOpen, 2}, {Act::kOffer, 2}, {Act::kClose, 2}, {Act::kRelease, -1},
        {Act::kOpen, 0}},
       0, {0, 1, 2}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records;
    CurrentSession sessions;
    webrtc::LogCapture log;
    for (const Step& step : c.steps) {
      switch (step.act) {
        case Act::kOpen:
          sessions.Open(records[step.record]);
          break;
        case Act::kClose:
          sessions.Close(records[step.record]);
          break;
        case Act::kOffer:
          sessions.OnOfferTaken(records[step.record]);
          break;
        case Act::kRelease:
          EXPECT_EQ(sessions.ReleaseCaller(),
                    step.record < 0 ? nullptr : records[step.record]);
          break;
      }
    }
    EXPECT_EQ(sessions.current(), c.current < 0 ? nullptr : records[c.current]);
    for (int record = 0; record < 3; ++record) {
      const bool taken =
          std::find(c.taken.begin(), c.taken.end(), record) != c.taken.end();
      EXPECT_EQ(sessions.Takes(records[record]), taken) << record;
    }
    EXPECT_EQ(log.Count(rtc::LS_WARNING, std::string(peergate::kWebsocketFrom) + "?" +
                                             peergate::kTokenHeld),
              c.held);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, std::string(peergate::kWebsocketFrom) + "?" +
                                             peergate::kNotTheCaller),
              c.turned);
  }
}

// Without a real connection nothing may reach the websocket library, so
// each case sends a text longer than the send area. The line it causes
// shows whether a connection was current: with none the text is dropped for
// that, with one it is refused for its length.
TEST(CurrentSessionTest, SendWritesOnlyWithACurrentSession) {
  const std::string too_long(kMessageAreaBytes + 1, 'x');
  const std::string refused = peergate::kOutgoingTooLong + std::to_string(too_long.size()) +
                              peergate::kOutgoingTooLongAction;
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open);
    Records records;
    CurrentSession sessions;
    if (open) {
      sessions.Open(records[0]);
    }
    webrtc::LogCapture log;
    sessions.Send(too_long);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, peergate::kNoCurrentSession), open ? 0 : 1);
    EXPECT_EQ(log.Count(rtc::LS_ERROR, refused), open ? 1 : 0);
  }
}

}  // namespace
