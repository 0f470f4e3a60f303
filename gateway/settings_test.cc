/*
 * Checks how environment values become Settings, without touching the real process environment.
 * Load feeds a map to LoadSettings as its lookup function and returns the result, the settings and
 * the messages together. The plain tests cover defaults, accepted values, refused values and the
 * help table. The SecretFileTest fixture adds a path in a temporary directory, on which tests
 * create files, FIFOs, directories and links to exercise the checks on secret files. Refusals are
 * mostly tested from tables, where a row must yield exactly one message containing a given text.
 */
#include "gateway/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/temporary_directory.h"

namespace peergate {
namespace {

// What one LoadSettings call left behind, kept together so that a test can inspect the settings
// even after a refusal.
struct Loaded {
  bool ok;
  Settings settings;
  std::vector<std::string> errors;
};

// Each call starts from a fresh Settings and an empty error list, so no case affects the next. A
// name missing from the map is answered with null, meaning unset; the returned pointers belong to
// the map, which outlives the call.
Loaded Load(const std::map<std::string, std::string>& environment) {
  Loaded loaded;
  loaded.ok = LoadSettings(
      [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      &loaded.settings, &loaded.errors);
  return loaded;
}

// Expected values are mostly written out instead of taken from the constants, so that changing a
// default has to be confirmed here. The load succeeds without a password, which is not an error at
// this stage.
TEST(LoadSettingsTest, DefaultsWhenNothingIsSet) {
  const Loaded loaded = Load({});
  ASSERT_TRUE(loaded.ok);
  const DbSettings& db = loaded.settings.db;
  EXPECT_FALSE(db.host.has_value());
  EXPECT_EQ(db.user, "morva");
  EXPECT_FALSE(db.password.has_value());
  EXPECT_EQ(db.name, "tovo");
  EXPECT_EQ(db.port, 3306u);
  EXPECT_EQ(db.socket, "/var/run/mysqld/mysqld.sock");
  EXPECT_EQ(loaded.settings.tls_cert,
            "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.pem");
  EXPECT_EQ(loaded.settings.tls_key,
            "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.key.pem");
  EXPECT_EQ(db.timeout_s, 5u);
  EXPECT_EQ(db.grace_s, 0u);
  EXPECT_FALSE(loaded.settings.log.has_value());
  EXPECT_FALSE(loaded.settings.allowed_origins.has_value());
  EXPECT_FALSE(loaded.settings.audio_processing);
  EXPECT_FALSE(loaded.settings.stats_dir.has_value());
  EXPECT_FALSE(loaded.settings.signalling_secret.has_value());
  EXPECT_EQ(loaded.settings.max_connections, 8u);
  EXPECT_EQ(loaded.settings.opus_ptime_ms, 20u);
}

// The values differ from the defaults, so a setting that was not read would show. ICE, TURN and
// secret files need more than a single value and have tests of their own below.
TEST(LoadSettingsTest, EverySettingIsRead) {
  const Loaded loaded = Load({
      {"PEERGATE_DB_HOST", "db1:3307, db2"},
      {"PEERGATE_DB_USER", "gw"},
      {"PEERGATE_DB_PASSWORD", ""},
      {"PEERGATE_DB_NAME", "calls"},
      {"PEERGATE_DB_PORT", "33061"},
      {"PEERGATE_DB_SOCKET", "/tmp/s.sock"},
      {"PEERGATE_DB_TIMEOUT", "2"},
      {"PEERGATE_DB_GRACE", "15"},
      {"PEERGATE_TLS_CERT", "/etc/pg/cert.pem"},
      {"PEERGATE_TLS_KEY", "/etc/pg/key.pem"},
      {"PEERGATE_LOG", "verbose"},
      {"PEERGATE_ALLOWED_ORIGINS", "https://a.example"},
      {"PEERGATE_AUDIO_PROCESSING", "on"},
      {"PEERGATE_STATS_DIR", "/var/lib/node_exporter/textfile"},
      {"PEERGATE_SIGNALLING_SECRET", "0123456789abcdef0123"},
      {"PEERGATE_MAX_CONNECTIONS", "3"},
      {"PEERGATE_TOKEN_MAX_SECONDS", "600"},
      {"PEERGATE_OPUS_PTIME", "10"},
  });
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.settings.opus_ptime_ms, 10u);
  EXPECT_EQ(loaded.settings.signalling_secret, "0123456789abcdef0123");
  EXPECT_EQ(loaded.settings.max_connections, 3u);
  EXPECT_EQ(loaded.settings.token_max_seconds, 600u);
  const DbSettings& db = loaded.settings.db;
  // The host list is kept as the operator wrote it, blank included; it is checked but not split.
  EXPECT_EQ(db.host, "db1:3307, db2");
  EXPECT_EQ(db.user, "gw");
  EXPECT_EQ(db.password, "");  // set, though empty
  EXPECT_EQ(db.name, "calls");
  EXPECT_EQ(db.port, 33061u);
  EXPECT_EQ(db.socket, "/tmp/s.sock");
  EXPECT_EQ(db.timeout_s, 2u);
  EXPECT_EQ(db.grace_s, 15u);
  EXPECT_EQ(loaded.settings.tls_cert, "/etc/pg/cert.pem");
  EXPECT_EQ(loaded.settings.tls_key, "/etc/pg/key.pem");
  EXPECT_EQ(loaded.settings.log, LogThreshold::kVerbose);
  ASSERT_TRUE(loaded.settings.allowed_origins.has_value());
  EXPECT_TRUE(loaded.settings.allowed_origins->Allows("https://a.example"));
  EXPECT_TRUE(loaded.settings.audio_processing);
  EXPECT_EQ(loaded.settings.stats_dir, "/var/lib/node_exporter/textfile");
}

TEST(LoadSettingsTest, AudioProcessingSwitch) {
  EXPECT_TRUE(Load({{"PEERGATE_AUDIO_PROCESSING", "on"}}).settings.audio_processing);
  EXPECT_FALSE(Load({{"PEERGATE_AUDIO_PROCESSING", "off"}}).settings.audio_processing);
}

TEST(LoadSettingsTest, OpusPacketTimes) {
  EXPECT_EQ(Load({{"PEERGATE_OPUS_PTIME", "10"}}).settings.opus_ptime_ms, 10u);
  EXPECT_EQ(Load({{"PEERGATE_OPUS_PTIME", "20"}}).settings.opus_ptime_ms, 20u);
}

// Runs through the accepted names; the streamed name tells which one failed.
TEST(LoadSettingsTest, LogLevels) {
  const std::pair<const char*, LogThreshold> cases[] = {
      {"none", LogThreshold::kNone},       {"error", LogThreshold::kError},
      {"warning", LogThreshold::kWarning}, {"info", LogThreshold::kInfo},
      {"verbose", LogThreshold::kVerbose},
  };
  for (const auto& [name, threshold] : cases) {
    EXPECT_EQ(Load({{"PEERGATE_LOG", name}}).settings.log, threshold) << name;
  }
}

// Each row sets one variable to a value that must be refused, and expects one message and
// untouched defaults.
TEST(LoadSettingsTest, UnusableValuesAreNamedAndKeepTheirDefaults) {
  struct Case {
    const char* name;
    std::string value;
  };
  // Several rows sit just outside a limit: port 65536, timeout 3601, 1001 connections, a path of
  // 256 bytes, and 31622401 seconds, one more than 366 * 24 * 3600. Others have a number with
  // trailing text, the wrong case, or an empty value, which must not pass for unset.
  const Case cases[] = {
      {"PEERGATE_DB_PORT", "abc"},
      {"PEERGATE_DB_PORT", "3306x"},
      {"PEERGATE_DB_PORT", "65536"},
      {"PEERGATE_DB_PORT", "-1"},
      {"PEERGATE_DB_PORT", ""},
      {"PEERGATE_DB_TIMEOUT", "0"},
      {"PEERGATE_DB_TIMEOUT", "3601"},
      {"PEERGATE_DB_TIMEOUT", "5s"},
      {"PEERGATE_DB_TIMEOUT", ""},
      {"PEERGATE_DB_GRACE", "3601"},
      {"PEERGATE_DB_GRACE", "15s"},
      {"PEERGATE_DB_HOST", ""},
      {"PEERGATE_DB_HOST", "db1,,db2"},
      {"PEERGATE_DB_HOST", "db1:33o6"},
      {"PEERGATE_TLS_CERT", ""},
      {"PEERGATE_TLS_CERT", std::string(kTlsPathBufferBytes, 'c')},
      {"PEERGATE_TLS_KEY", std::string(kTlsPathBufferBytes, 'k')},
      {"PEERGATE_LOG", "debug"},
      {"PEERGATE_LOG", "INFO"},
      {"PEERGATE_AUDIO_PROCESSING", "yes"},
      {"PEERGATE_AUDIO_PROCESSING", "ON"},
      {"PEERGATE_AUDIO_PROCESSING", ""},
      {"PEERGATE_STATS_DIR", ""},
      {"PEERGATE_STATS_DIR", "stats"},
      {"PEERGATE_ALLOWED_ORIGINS", "https://calls.example/"},
      {"PEERGATE_ALLOWED_ORIGINS", ""},
      {"PEERGATE_MAX_CONNECTIONS", "0"},
      {"PEERGATE_MAX_CONNECTIONS", "1001"},
      {"PEERGATE_MAX_CONNECTIONS", "8x"},
      {"PEERGATE_TOKEN_MAX_SECONDS", "0"},
      {"PEERGATE_TOKEN_MAX_SECONDS", "31622401"},
      {"PEERGATE_TOKEN_MAX_SECONDS", "1h"},
      {"PEERGATE_SIGNALLING_SECRET", "short"},
      {"PEERGATE_SIGNALLING_SECRET", ""},
      {"PEERGATE_SIGNALLING_SECRET_FILE", "/nonexistent/peergate-secret"},
      {"PEERGATE_SIGNALLING_SECRET_FILE", "/"},
      {"PEERGATE_OPUS_PTIME", "30"},
      {"PEERGATE_OPUS_PTIME", "010"},
      {"PEERGATE_OPUS_PTIME", "10ms"},
      {"PEERGATE_OPUS_PTIME", ""},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters, so that the 256-byte paths do not flood the trace.
    SCOPED_TRACE(std::string(c.name) + "=" + c.value.substr(0, 20));
    // The password is set in every row only so that the check below can prove that it does not
    // leak into another setting's message.
    const Loaded loaded = Load({{c.name, c.value}, {"PEERGATE_DB_PASSWORD", "s3cret-pw"}});
    EXPECT_FALSE(loaded.ok);
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_NE(loaded.errors[0].find(c.name), std::string::npos) << loaded.errors[0];
    EXPECT_EQ(loaded.errors[0].find("s3cret-pw"), std::string::npos);
    // All of these are compared for every row, so a reader that wrote to the wrong field would be
    // caught too. The log level is left out because a refused one becomes kError, which is checked
    // after the loop.
    const Settings defaults;
    EXPECT_EQ(loaded.settings.db.port, defaults.db.port);
    EXPECT_EQ(loaded.settings.db.timeout_s, defaults.db.timeout_s);
    EXPECT_EQ(loaded.settings.db.grace_s, defaults.db.grace_s);
    EXPECT_EQ(loaded.settings.db.host, defaults.db.host);
    EXPECT_EQ(loaded.settings.tls_cert, defaults.tls_cert);
    EXPECT_EQ(loaded.settings.tls_key, defaults.tls_key);
    EXPECT_EQ(loaded.settings.audio_processing, defaults.audio_processing);
    EXPECT_EQ(loaded.settings.stats_dir, defaults.stats_dir);
    EXPECT_FALSE(loaded.settings.allowed_origins.has_value());
    EXPECT_FALSE(loaded.settings.signalling_secret.has_value());
    EXPECT_EQ(loaded.settings.max_connections, defaults.max_connections);
    EXPECT_EQ(loaded.settings.token_max_seconds, defaults.token_max_seconds);
    EXPECT_EQ(loaded.settings.opus_ptime_ms, defaults.opus_ptime_ms);
  }
  // A log level that cannot be read still lets its own complaint through.
  EXPECT_EQ(Load({{"PEERGATE_LOG", "debug"}}).settings.log, LogThreshold::kError);
}

// A secret file in a directory of its own, removed at the end.
class SecretFileTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the contents are written
  // before the mode changes. chmod sets the exact mode, which creating the file would not, as the
  // umask takes bits away.
  void Write(const std::string& contents, mode_t mode) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << contents;
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
  }

  // Members are initialized in the order of declaration: directory_ needs temporary_, and path_
  // needs directory_. Keep this order.
  const peergate_testing::TemporaryDirectory temporary_{"peergate-secret"};
  const std::string directory_ = temporary_.path();
  const std::string path_ = directory_ + "/secret";
};

TEST_F(SecretFileTest, ServiceOnlyFileIsReadWithoutItsLineFeed) {
  for (const char* contents :
       {"0123456789abcdef0123\n", "0123456789abcdef0123\r\n", "0123456789abcdef0123"}) {
    // Both modes leave the group and other bits clear, which is all that the permission check asks
    // for; the owner need not have write access.
    for (const mode_t mode : {0600, 0400}) {
      Write(contents, mode);
      const Loaded loaded = Load({{"PEERGATE_SIGNALLING_SECRET_FILE", path_}});
      // The message is evaluated only if the assertion fails, and then errors[0] exists, because a
      // false result with valid arguments means that a message was added.
      ASSERT_TRUE(loaded.ok) << loaded.errors[0];
      EXPECT_EQ(loaded.settings.signalling_secret, "0123456789abcdef0123");
    }
  }
}

// One row per reason to refuse a regular file, or a good file combined with the other variable.
TEST_F(SecretFileTest, FilesOthersCanReadOrThatDoNotFitAreRefused) {
  const std::string secret = "0123456789abcdef0123";
  struct Case {
    std::string contents;
    mode_t mode;
    std::map<std::string, std::string> also;
    const char* named;  // what the message says
  };
  // 0640, 0604 and 0620 each set a single group or other bit, to read or to write. "short\n" is 5
  // bytes once trimmed and "\n" none, both under 16. The oversized file has 4097 bytes, one above
  // the limit. In the last row the file is fine and only the second variable is wrong.
  const Case cases[] = {
      {secret, 0640, {}, "mode 0640"},
      {secret, 0604, {}, "mode 0604"},
      {secret, 0620, {}, "mode 0620"},
      {"short\n", 0600, {}, "at least 16 bytes"},
      {"\n", 0600, {}, "at least 16 bytes"},
      {std::string(kMaxSecretBytes + 1, 's'), 0600, {}, "longer than"},
      {secret, 0600, {{"PEERGATE_SIGNALLING_SECRET", secret}}, "both set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Write(c.contents, c.mode);
    std::map<std::string, std::string> environment = c.also;
    environment["PEERGATE_SIGNALLING_SECRET_FILE"] = path_;
    const Loaded loaded = Load(environment);
    EXPECT_FALSE(loaded.ok);
    ASSERT_EQ(loaded.errors.size(), 1u);
    // This name is also the beginning of PEERGATE_SIGNALLING_SECRET_FILE, so the check holds
    // whichever of the two the message names.
    EXPECT_NE(loaded.errors[0].find("PEERGATE_SIGNALLING_SECRET"), std::string::npos);
    EXPECT_NE(loaded.errors[0].find(c.named), std::string::npos) << loaded.errors[0];
    EXPECT_EQ(loaded.errors[0].find(secret), std::string::npos) << "quotes the secret";
    EXPECT_FALSE(loaded.settings.signalling_secret.has_value());
  }
}

// Each secret file setting alike: what is not a plain file of the service's
// own is refused at once (a FIFO would block start-up until a writer came).
TEST_F(SecretFileTest, WhatIsNoPlainFileOfTheServiceIsRefusedWithoutWaiting) {
  // The link's target is a file that would be accepted under its own name, so the link alone can
  // be the reason for the refusal.
  const std::string secret = "0123456789abcdef0123";
  const std::string target = directory_ + "/target";
  std::ofstream(target) << secret;
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // A TURN secret is looked at only when a TURN server is named, and a password file only with a
  // username as well. These maps supply that, so that the path under test is really opened.
  const std::map<std::string, std::string> turn = {{"PEERGATE_ICE_SERVERS", "turn:198.18.0.9"}};
  const std::map<std::string, std::string> fixed = {{"PEERGATE_ICE_SERVERS", "turn:198.18.0.9"},
                                                    {"PEERGATE_TURN_USERNAME", "gateway"}};
  // (the setting, what else it needs)
  const std::vector<std::pair<const char*, std::map<std::string, std::string>>> settings = {
      {"PEERGATE_SIGNALLING_SECRET_FILE", {}},
      {"PEERGATE_TURN_SECRET_FILE", turn},
      {"PEERGATE_TURN_PASSWORD_FILE", fixed},
  };
  // (how the path is made, what the message says)
  const std::vector<std::pair<std::function<bool()>, const char*>> files = {
      {[&] { return mkfifo(path_.c_str(), 0600) == 0; }, "is not a regular file"},
      {[&] { return mkdir(path_.c_str(), 0700) == 0; }, "is not a regular file"},
      {[&] { return symlink(target.c_str(), path_.c_str()) == 0; }, "is a symbolic link"},
      // Root may give a file away; another user cannot, and so has none.
      {[&] {
         // Written with an acceptable mode, so that only the owner can be at fault. 65534 is
         // neither root nor the user running the test, which must be root for chown to be tried at
         // all.
         Write(secret, 0600);
         return geteuid() == 0 && chown(path_.c_str(), 65534, 65534) == 0;
       },
       "is owned by user 65534"},
  };
  // Every setting is combined with every kind of path. The expected text is the same for all
  // three, since they share ReadSecretFile.
  for (const auto& [name, also] : settings) {
    for (const auto& [make, named] : files) {
      SCOPED_TRACE(std::string(name) + ": " + named);
      // Clears what the previous round made: std::remove deletes a file, a FIFO, an empty
      // directory, or a link without its target. In the first round there is nothing to remove,
      // and the failure is ignored.
      std::remove(path_.c_str());
      // A kind that cannot be made is skipped, not failed; this is how the ownership case drops
      // out for users other than root.
      if (!make()) continue;
      std::map<std::string, std::string> environment = also;
      environment[name] = path_;
      const Loaded loaded = Load(environment);
      EXPECT_FALSE(loaded.ok);
      // Exactly one message: ReadTurnSecretFile and ReadSignallingSecret must not add their own to
      // a refusal from ReadSecretFile.
      ASSERT_EQ(loaded.errors.size(), 1u);
      EXPECT_NE(loaded.errors[0].find(std::string(name) + " " + path_ + " " + named),
                std::string::npos)
          << loaded.errors[0];
    }
  }
  std::remove(path_.c_str());
  std::remove(target.c_str());
}

// Loads each kind of credentials in turn and checks that the other kind stays unset.
TEST_F(SecretFileTest, TurnCredentialsAreFixedOrTimeLimited) {
  const std::string servers = "stun:198.18.0.9 turn:198.18.0.9?transport=tcp";
  // The blank inside the password must survive; only the line feed at the end is cut.
  Write("fixed password\n", 0600);
  Loaded loaded = Load({{"PEERGATE_ICE_SERVERS", servers},
                        {"PEERGATE_TURN_USERNAME", "gateway"},
                        {"PEERGATE_TURN_PASSWORD_FILE", path_}});
  ASSERT_TRUE(loaded.ok) << loaded.errors[0];
  EXPECT_EQ(loaded.settings.ice.servers.stun_urls().size(), 1u);
  ASSERT_TRUE(loaded.settings.ice.fixed_turn_credentials.has_value());
  EXPECT_EQ(loaded.settings.ice.fixed_turn_credentials->username, "gateway");
  EXPECT_EQ(loaded.settings.ice.fixed_turn_credentials->password, "fixed password");
  EXPECT_FALSE(loaded.settings.ice.turn_secret.has_value());

  // This secret is 15 bytes long, below the 16 that the signalling secret needs. It is accepted
  // because TURN secrets must only not be empty.
  Write("a shared secret\n", 0400);
  loaded = Load({{"PEERGATE_ICE_SERVERS", servers},
                 {"PEERGATE_TURN_SECRET_FILE", path_},
                 {"PEERGATE_TURN_CREDENTIAL_SECONDS", "3600"}});
  ASSERT_TRUE(loaded.ok) << loaded.errors[0];
  EXPECT_EQ(loaded.settings.ice.turn_secret, "a shared secret");
  EXPECT_EQ(loaded.settings.ice.turn_credential_seconds, 3600u);
  EXPECT_FALSE(loaded.settings.ice.fixed_turn_credentials.has_value());
  // With no lifetime given, the default stays in force.
  EXPECT_EQ(Load({}).settings.ice.turn_credential_seconds, kDefaultTurnCredentialSeconds);
}

// Each row breaks one rule and expects a single message for it.
TEST_F(SecretFileTest, TurnSettingsThatCannotWorkTogetherAreRefused) {
  const std::string secret = "the TURN secret";
  struct Case {
    std::map<std::string, std::string> environment;
    mode_t mode;
    const char* named;  // what the message says
  };
  const std::string turn = "turn:198.18.0.9";
  // The rows go through no credentials, credentials without a TURN server, both kinds at once, a
  // username alone, a blank in the username, two modes open to others, a lifetime below the
  // minimum, and a port of 0. The last row gives no credentials on purpose: its list is refused,
  // so no TURN server is known and credentials would draw a second message.
  const Case cases[] = {
      {{{"PEERGATE_ICE_SERVERS", turn}}, 0600, "set PEERGATE_TURN_SECRET_FILE"},
      {{{"PEERGATE_ICE_SERVERS", "stun:198.18.0.9"}, {"PEERGATE_TURN_SECRET_FILE", path_}},
       0600, "names no turn:"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_SECRET_FILE", path_},
        {"PEERGATE_TURN_USERNAME", "gateway"}}, 0600, "both set"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_USERNAME", "gateway"}}, 0600,
       "PEERGATE_TURN_PASSWORD_FILE"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_USERNAME", "gate way"},
        {"PEERGATE_TURN_PASSWORD_FILE", path_}}, 0600, "without blanks"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_USERNAME", "gateway"},
        {"PEERGATE_TURN_PASSWORD_FILE", path_}}, 0644, "mode 0644"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_SECRET_FILE", path_}}, 0660,
       "mode 0660"},
      {{{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_SECRET_FILE", path_},
        {"PEERGATE_TURN_CREDENTIAL_SECONDS", "10"}}, 0600, "PEERGATE_TURN_CREDENTIAL_SECONDS"},
      {{{"PEERGATE_ICE_SERVERS", "turn:198.18.0.9:0"}}, 0600, "'turn:198.18.0.9:0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Write(secret, c.mode);
    const Loaded loaded = Load(c.environment);
    EXPECT_FALSE(loaded.ok);
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_NE(loaded.errors[0].find(c.named), std::string::npos) << loaded.errors[0];
    EXPECT_EQ(loaded.errors[0].find(secret), std::string::npos) << "quotes the secret";
    // turn_secret is not checked here, because the row with the short lifetime still reads a good
    // secret file and stores it.
    EXPECT_FALSE(loaded.settings.ice.fixed_turn_credentials.has_value());
  }
  // A lone line feed is trimmed to nothing, which ReadTurnSecretFile refuses with a message of its
  // own.
  Write("\n", 0600);
  const Loaded empty = Load({{"PEERGATE_ICE_SERVERS", turn}, {"PEERGATE_TURN_SECRET_FILE", path_}});
  ASSERT_EQ(empty.errors.size(), 1u);
  EXPECT_NE(empty.errors[0].find("is empty"), std::string::npos);
}

// Records each name that LoadSettings asks for and compares the list with the help table.
TEST(LoadSettingsTest, HelpDescribesExactlyTheSettingsThatAreRead) {
  std::vector<std::string> read;
  Settings settings;
  std::vector<std::string> errors;
  LoadSettings(
      [&](const char* name) -> const char* {
        // Every answer is null, so only lookups made for unset variables are recorded. A variable
        // asked for only after another was found set would be missing here, and the comparison
        // would fail.
        read.emplace_back(name);
        return nullptr;
      },
      &settings, &errors);
  std::vector<std::string> described;
  for (const SettingDescription& setting : DescribeSettings()) {
    described.emplace_back(setting.name);
  }
  // Sorted because help order and reading order differ. Duplicates are kept, so looking an unset
  // variable up twice fails the test as well.
  std::sort(read.begin(), read.end());
  std::sort(described.begin(), described.end());
  EXPECT_EQ(read, described);
}

// The accepted side of the limit: 255 bytes, where the table of unusable values has 256.
TEST(LoadSettingsTest, LongestTlsPathFitsItsBuffer) {
  const std::string longest(kTlsPathBufferBytes - 1, 'p');
  const Loaded loaded = Load({{"PEERGATE_TLS_CERT", longest}});
  EXPECT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.settings.tls_cert, longest);
}

TEST(LoadSettingsTest, MissingArgumentsAreRefused) {
  Settings settings;
  std::vector<std::string> errors;
  // nullptr becomes an empty std::function. The two calls further down use a working lookup, so
  // that the null pointer is the only cause of the refusal.
  EXPECT_FALSE(LoadSettings(nullptr, &settings, &errors));
  const EnvironmentLookup nothing = [](const char*) -> const char* { return nullptr; };
  EXPECT_FALSE(LoadSettings(nothing, nullptr, &errors));
  EXPECT_FALSE(LoadSettings(nothing, &settings, nullptr));
}

}  // namespace
}  // namespace peergate
