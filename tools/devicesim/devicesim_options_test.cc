/*
 * Checks the parser from the outside, through ParseDevicesimOptions alone. The first test reads
 * back the fields after command lines that must be accepted; the second runs a table of command
 * lines that must be refused and looks for a telling part of each message. No socket or file is
 * opened, so names such as r.wav need not exist.
 */
#include "tools/devicesim/devicesim_options.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

// One options object serves all the calls on purpose: each successful parse replaces it whole, so
// the tone mode of the second call does not clash with --wav in the third.
TEST(ParseDevicesimOptions, DefaultsAndValues) {
  DevicesimOptions o;
  std::string error;
  ASSERT_EQ(ParseDevicesimOptions({"--gateway", "127.0.0.1:6000"}, &o, &error), 0) << error;
  EXPECT_EQ(o.mode, SendMode::kSilence);
  // Neither --bind nor --port was given: the address is the any-address and the port is copied
  // from the gateway.
  EXPECT_EQ(FormatIpv4Endpoint(o.local), "0.0.0.0:6000");

  // Mixes the "--name=value" and "--name value" spellings, and gives --level a value that starts
  // with a dash, which must not be taken for an option.
  ASSERT_EQ(ParseDevicesimOptions(
                {"--gateway=127.0.0.1:6000", "--bind", "127.0.0.2", "--port=6001", "--tone", "440",
                 "--level", "-6", "--record", "r.wav", "--stats", "--duration", "2.5"},
                &o, &error),
            0)
      << error;
  EXPECT_EQ(o.mode, SendMode::kTone);
  EXPECT_EQ(o.tone_hz, 440);
  EXPECT_EQ(o.tone_dbfs, -6);
  EXPECT_EQ(FormatIpv4Endpoint(o.local), "127.0.0.2:6001");
  EXPECT_EQ(o.record_path, "r.wav");
  EXPECT_TRUE(o.stats);
  // 2.5 has an exact binary form, as has 10.5 below, so comparing doubles for equality is sound
  // here.
  EXPECT_EQ(o.duration_s, 2.5);

  ASSERT_EQ(
      ParseDevicesimOptions({"--wav", "a.wav", "--loop", "--gateway", "127.0.0.1:1"}, &o, &error),
      0);
  EXPECT_EQ(o.mode, SendMode::kWav);
  EXPECT_TRUE(o.loop);
  ASSERT_EQ(ParseDevicesimOptions(
                {"--gateway", "127.0.0.1:1", "--loss", "5", "--seed", "42", "--loss-burst", "5@2",
                 "--loss-burst=30@10.5", "--jitter", "15", "--drift", "-300"},
                &o, &error),
            0)
      << error;
  EXPECT_EQ(o.impairment.loss_percent, 5);
  EXPECT_EQ(o.impairment.seed, 42u);
  // Both spellings of --loss-burst must add an entry; looking at the second one shows that it was
  // appended and did not replace the first.
  ASSERT_EQ(o.impairment.bursts.size(), 2u);
  EXPECT_EQ(o.impairment.bursts[1].frames, 30);
  EXPECT_EQ(o.impairment.bursts[1].at_s, 10.5);
  EXPECT_EQ(o.impairment.jitter_ms, 15);
  EXPECT_EQ(o.drift_ppm, -300);
  // A profile sets the loss and the jitter; what follows it changes them.
  ASSERT_EQ(ParseDevicesimOptions({"--gateway", "127.0.0.1:1", "--profile", "wifi", "--jitter", "5"},
                                  &o, &error),
            0)
      << error;
  // The 5 percent and the run limit of 3 come from the wifi profile, while its 15 ms of jitter has
  // given way to the 5 given after it.
  EXPECT_EQ(o.impairment.loss_percent, 5);
  EXPECT_EQ(o.impairment.loss_run_max, 3);
  EXPECT_EQ(o.impairment.jitter_ms, 5);
  // Passes without a gateway because help is returned before the options are validated.
  ASSERT_EQ(ParseDevicesimOptions({"--help"}, &o, &error), 0);
  EXPECT_TRUE(o.help);
}

TEST(ParseDevicesimOptions, ErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    // Only a fragment of the expected text, so the wording around it can change without breaking
    // the test.
    const char* message;
  } cases[] = {
      {{}, "--gateway IPV4:PORT is required"},
      {{"--gateway", "gw.example:5000"}, "'gw.example' is not an IPv4 address"},
      {{"--gateway", "127.0.0.1:5000", "--bind", "::"}, "'::' is not an IPv4 address"},
      {{"--gateway", "127.0.0.1:5000", "--port", "99999"}, "'99999' is not a UDP port"},
      {{"--gateway"}, "--gateway needs a value"},
      {{"--gateway", "127.0.0.1:5000", "--tone", "loud"}, "--tone needs a number, not 'loud'"},
      {{"--gateway", "127.0.0.1:5000", "--tone", "30000"}, "below 24000 Hz"},
      {{"--gateway", "127.0.0.1:5000", "--tone", "440", "--level", "3"}, "0 or below"},
      {{"--gateway", "127.0.0.1:5000", "--level", "-3"}, "--level applies to --tone only"},
      {{"--gateway", "127.0.0.1:5000", "--tone", "440", "--echo"}, "choose one of"},
      {{"--gateway", "127.0.0.1:5000", "--loop"}, "--loop applies to --wav only"},
      {{"--gateway", "127.0.0.1:5000", "--echo-delay", "1"}, "applies to --echo only"},
      {{"--gateway", "127.0.0.1:5000", "--echo", "--echo-delay", "11"}, "0 to 10 seconds"},
      {{"--gateway", "127.0.0.1:5000", "--duration", "-1"}, "cannot be negative"},
      {{"--gateway", "127.0.0.1:5000", "--echo=yes"}, "--echo takes no value"},
      {{"--gateway", "127.0.0.1:5000", "--volume", "3"}, "unknown option '--volume'"},
      {{"--gateway", "127.0.0.1:5000", "--share-host"}, "needs --bind with the device's 127"},
      {{"--gateway", "127.0.0.1:5000", "--share-host", "--bind", "127.0.0.1"},
       "other than the gateway's"},
      {{"--gateway", "127.0.0.1:5000", "--loss", "101"}, "--loss must be 0 to 100 percent"},
      {{"--gateway", "127.0.0.1:5000", "--loss", "-1"}, "--loss must be 0 to 100 percent"},
      {{"--gateway", "127.0.0.1:5000", "--jitter", "2000"}, "--jitter must be 0 to 1000 ms"},
      {{"--gateway", "127.0.0.1:5000", "--drift", "5000"}, "--drift must be -1000 to 1000 ppm"},
      {{"--gateway", "127.0.0.1:5000", "--seed", "-3"}, "--seed needs a whole number"},
      {{"--gateway", "127.0.0.1:5000", "--seed", "x"}, "--seed needs a whole number"},
      {{"--gateway", "127.0.0.1:5000", "--profile", "dsl"}, "--profile needs one of lan|wifi|bad"},
      {{"--gateway", "127.0.0.1:5000", "--loss-burst", "5"}, "--loss-burst needs N@SECONDS"},
      {{"--gateway", "127.0.0.1:5000", "--loss-burst", "0@1"}, "--loss-burst needs N@SECONDS"},
      {{"--gateway", "127.0.0.1:5000", "--loss-burst", "2.5@1"}, "--loss-burst needs N@SECONDS"},
      {{"--gateway", "127.0.0.1:5000", "--loss-burst", "5@-1"}, "--loss-burst needs N@SECONDS"},
  };
  for (const auto& c : cases) {
    // Fresh objects for each row keep a message left by one row from satisfying the next.
    DevicesimOptions o;
    std::string error;
    // The expected message is printed on failure because it is what identifies the row.
    EXPECT_EQ(ParseDevicesimOptions(c.args, &o, &error), -1) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace peergate
