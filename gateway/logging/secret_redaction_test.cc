#include "gateway/logging/secret_redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

TEST(SecretRedactionTest, KnownSecretsGoWhereverTheyStand) {
  SecretRedaction redaction;
  redaction.Add("db-password");
  redaction.Add("");  // nothing to redact: changes nothing
  redaction.Add("the signalling secret bytes");
  EXPECT_EQ(redaction.Apply("db-password, db-passwordxdb-password"),
            "[redacted], [redacted]x[redacted]");
  EXPECT_EQ(redaction.Apply("key=the signalling secret bytes;"), "key=[redacted];");
  EXPECT_EQ(redaction.Apply("nothing secret here"), "nothing secret here");
}

// A secret too short to be told from ordinary text is not searched for:
// the lines stay as they were, the markers still find what follows them,
// and one of the shortest length that counts goes within words too.
TEST(SecretRedactionTest, ShortSecretsAreLeftAlone) {
  struct Case {
    const char* secret;
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {".", "Call.call_id300", "Call.call_id300"},
      {"1", "a=fmtp:111 minptime=10;useinbandfec=1", "a=fmtp:111 minptime=10;useinbandfec=1"},
      {"1", "a=rtpmap:9 G722/8000/1", "a=rtpmap:9 G722/8000/1"},
      {"a", "Sent STUN binding response in response to a call", "Sent STUN binding response in "
       "response to a call"},
      {"pw", "a=ice-pwd:Yy1BLx7VHWJz6lTLwFkvLnmI", "a=ice-pwd:[redacted]"},
      {"a", "Received BINDING request with bad M-I from 198.18.0.2:5000, password_=Yy1B",
       "Received BINDING request with bad M-I from 198.18.0.2:5000, password_=[redacted]"},
      {"ice-pwd", "a=ice-pwd:Yy1B", "a=ice-pwd:[redacted]"},
      {"1234567", "id 12345678", "id 12345678"},
      {"12345678", "id 123456789", "id [redacted]9"},
  };
  for (const Case& c : cases) {
    SecretRedaction redaction;
    redaction.Add(c.secret);
    EXPECT_EQ(redaction.Apply(c.text), c.redacted) << c.secret;
  }
}

// What follows the markers goes whether the process knows it or not: the
// media library's complaint about a STUN request names the local ICE
// password, and SDP carries both ends'.
TEST(SecretRedactionTest, IcePasswordsAfterTheirMarkersGo) {
  const SecretRedaction redaction;
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"Port[0x1:0:1:0:local:Net[eth0:198.18.0.0/24:id=1]]: Received BINDING request with bad "
       "M-I from 198.18.0.2:5000, password_=Yy1BLx7VHWJz6lTLwFkvLnmI",
       "Port[0x1:0:1:0:local:Net[eth0:198.18.0.0/24:id=1]]: Received BINDING request with bad "
       "M-I from 198.18.0.2:5000, password_=[redacted]"},
      {"a=ice-ufrag:Wq7x\r\na=ice-pwd:Yy1BLx7VHWJz6lTLwFkvLnmI\r\na=fingerprint:sha-256 AB",
       "a=ice-ufrag:Wq7x\r\na=ice-pwd:[redacted]\r\na=fingerprint:sha-256 AB"},
      {"Set ICE ufrag: sCW9 pwd: Ta+0V4Y5javx97gFNhpM8VTd on transport 0",
       "Set ICE ufrag: sCW9 pwd: [redacted] on transport 0"},
      {"ice-pwd:a ice-pwd:b password_=", "ice-pwd:[redacted] ice-pwd:[redacted] password_="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redaction.Apply(c.text), c.redacted);
  }
}

TEST(SecretRedactionTest, FindsTheIcePasswordsOfAnSdp) {
  EXPECT_EQ(IcePasswordsOf("v=0\r\na=ice-pwd:first\r\nm=audio\r\na=ice-pwd:second\na=ice-pwd:\r\n"),
            (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(IcePasswordsOf("a=ice-pwd:last"), std::vector<std::string>{"last"});
  EXPECT_TRUE(IcePasswordsOf("v=0\r\n").empty());
}

}  // namespace
}  // namespace peergate
