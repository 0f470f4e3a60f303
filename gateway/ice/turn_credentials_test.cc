#include "gateway/ice/turn_credentials.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

// The password as a TURN server working to the REST convention computes
// it (here: Python's hmac and base64 modules).
TEST(TurnCredentialsTest, FollowTheRestConvention) {
  const TurnCredentials credentials =
      TimeLimitedTurnCredentials("a shared secret of the TURN server", 42, 1800000000);
  EXPECT_EQ(credentials.username, "1800000000:42");
  EXPECT_EQ(credentials.password, "8kfRGSzLC6cDhVU18mUtjpkkLRc=");
  EXPECT_EQ(TimeLimitedTurnCredentials("north", 7, 1700086400).password,
            "VQBoFbUjwRf6jg8ak5HeALvzb34=");
}

}  // namespace
}  // namespace peergate
