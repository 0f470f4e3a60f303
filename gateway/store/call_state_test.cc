#include "gateway/store/call_state.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace peergate {
namespace {

// The numbers and the words are what the call-control side reads; a state
// renumbered or renamed here would change what the call row says.
TEST(CallStateTest, EachStateKeepsItsNumberAndWord) {
  struct Case {
    CallState state;
    int32_t number;
    const char* word;
  };
  const Case cases[] = {
      {CallState::kReady, 0, "ready"},
      {CallState::kRunning, 1, "running"},
      {CallState::kIdle, 2, "idle"},
      {CallState::kError, -1, "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.state), c.number);
    EXPECT_STREQ(CallStateWord(c.state), c.word);
    std::ostringstream printed;
    printed << c.state;
    EXPECT_EQ(printed.str(), c.word);
  }
}

TEST(CallStateTest, ValueThatIsNoStateHasNoWord) {
  for (int32_t number : {3, -2}) {
    const auto state = static_cast<CallState>(number);
    EXPECT_EQ(CallStateWord(state), nullptr);
    std::ostringstream printed;
    printed << state;
    EXPECT_EQ(printed.str(), std::to_string(number));
  }
}

}  // namespace
}  // namespace peergate
