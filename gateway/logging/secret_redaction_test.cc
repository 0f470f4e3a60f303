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

// A short password is part of many words, the markers' among them: it goes
// where it stands alone, the markers still find what follows them, and
// nothing else of the line changes.
TEST(SecretRedactionTest, ShortSecretsGoOnlyWhereTheyStandAlone) {
  struct Case {
    const char* secret;
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"pw", "a=ice-pwd:Yy1BLx7VHWJz6lTLwFkvLnmI", "a=ice-pwd:[redacted]"},
      {"pw", "Set ICE ufrag: sCW9 pwd: Ta+0V4Y5 on transport 0",
       "Set ICE ufrag: sCW9 pwd: [redacted] on transport 0"},
      {"a", "Received BINDING request with bad M-I from 198.18.0.2:5000, password_=Yy1B",
       "Received BINDING request with bad M-I from 198.18.0.2:5000, password_=[redacted]"},
      {"a", "error call 42 UpdateCallInfo failed", "error call 42 UpdateCallInfo failed"},
      {"pw", "user 'morva' password 'pw', again:pw@host pw", "user 'morva' password '[redacted]', "
       "again:[redacted]@host [redacted]"},
      // Its own ends that cannot be a word's part are ends of it.
      {"-x!", "key=a-x!b", "key=a[redacted]b"},
      // A secret that is a marker's own text: what follows the marker goes too.
      {"ice-pwd", "a=ice-pwd:Yy1B", "a=[redacted]:[redacted]"},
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
