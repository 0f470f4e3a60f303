/*
 * Runs the call record functions against a real database server and checks return values, failure
 * kinds, log lines and the rows themselves. The CallRecordStoreTest fixture gives each test a
 * fresh database: SetUp creates it through an Admin connection, the test inserts its rows, and
 * Connect opens the connection under test. Checks on stored values go through Admin, so they do
 * not depend on the code being tested. Two tests need no server, and the restart test runs a
 * PrivateServer of its own because it stops it. Without the environment variables of the test
 * set-up, the tests that need a server are skipped.
 */
#include "gateway/store/call_record_store.h"
#include "gateway/store/call_row_values.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace {

using peergate::CallState;
using Row = std::vector<std::optional<std::string>>;

const char* Env(const char* name) {
  return std::getenv(name);
}

// The shared test server's settings (exported by scripts/test.sh).
std::optional<peergate::DbSettings> ServerSettings() {
  // Both are needed; without either one there are no settings and the fixture skips its tests.
  if (Env("PEERGATE_DB_PASSWORD") == nullptr || Env("PEERGATE_DB_SOCKET") == nullptr) {
    return std::nullopt;
  }
  peergate::DbSettings settings;
  settings.password = Env("PEERGATE_DB_PASSWORD");
  settings.socket = Env("PEERGATE_DB_SOCKET");
  // Without the variable the user stays at the default of DbSettings.
  if (const char* user = Env("PEERGATE_DB_USER")) settings.user = user;
  return settings;
}

// A file that cannot be opened gives an empty string and not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A connection of the test's own, beside the one under test, to set rows up
// and to look at what the gateway's statements did.
class Admin {
 public:
  explicit Admin(const peergate::DbSettings& settings) {
    mysql_init(&mysql_);
    // No database is selected, because the fixture's does not exist yet when this connects.
    // CLIENT_MULTI_STATEMENTS lets Run take several statements in one text.
    connected_ = mysql_real_connect(&mysql_, settings.host ? settings.host->c_str() : nullptr,
                                    settings.user.c_str(), settings.password->c_str(), nullptr,
                                    settings.port, settings.socket.c_str(),
                                    CLIENT_MULTI_STATEMENTS) != nullptr;
  }
  // Also right after a refused connection, since mysql_init has set the handle up by then.
  ~Admin() { mysql_close(&mysql_); }

  bool connected() const { return connected_; }

  void Run(const std::string& sql) {
    // ASSERT_EQ returns from Run only; the calling test goes on, with the failure recorded.
    ASSERT_EQ(mysql_query(&mysql_, sql.c_str()), 0) << mysql_error(&mysql_) << "\n" << sql;
    // Every result has to be taken before this connection accepts its next query, also for
    // statements that return no rows.
    do {
      if (MYSQL_RES* result = mysql_store_result(&mysql_)) mysql_free_result(result);
    } while (mysql_next_result(&mysql_) == 0);
  }

  std::vector<Row> Rows(const std::string& sql) {
    std::vector<Row> rows;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(mysql_query(&mysql_, sql.c_str()), 0) << mysql_error(&mysql_);
    MYSQL_RES* result = mysql_store_result(&mysql_);
    if (result == nullptr) return rows;
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      Row values;
      for (unsigned int i = 0; i < columns; ++i) {
        // Keeps NULL apart from the empty string; the status tests depend on that difference.
        values.push_back(row[i] ? std::optional<std::string>(row[i]) : std::nullopt);
      }
      rows.push_back(values);
    }
    mysql_free_result(result);
    return rows;
  }

 private:
  MYSQL mysql_;
  bool connected_ = false;
};

// Gives NULL without quotes for a missing value, so that SQL sees a real NULL and not the word:
// "idle " becomes 'idle ' with its space kept, nullopt becomes NULL.
std::string Quoted(const std::optional<std::string>& value) {
  return value ? "'" + *value + "'" : "NULL";
}

// Each test gets a database of its own on the shared server, with the two
// tables of the call-control system.
class CallRecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = ServerSettings();
    // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does. It
    // therefore checks admin_ before using it.
    if (!settings) GTEST_SKIP() << "no test database server (run through scripts/test.sh)";
    settings_ = *settings;
    static std::atomic<int> counter{0};
    // The process id keeps test processes running side by side apart, the counter the tests within
    // one process: process 123 uses gwstore_123_0, then gwstore_123_1. Connect opens the same
    // database, since the name goes into settings_.
    settings_.name = "gwstore_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    admin_.emplace(settings_);
    ASSERT_TRUE(admin_->connected());
    // USE makes the new database the default of the admin connection, so that InsertCall and
    // InsertDevice can name their tables without it.
    admin_->Run("DROP DATABASE IF EXISTS " + settings_.name + "; CREATE DATABASE " +
                settings_.name + "; USE " + settings_.name + ";");
    admin_->Run(ReadFile(PEERGATE_SOURCE_DIR "/deploy/schema.sql"));
  }

  void TearDown() override {
    // mysql_ is not initialised until Connect succeeds, and after a failed open_db_connection it
    // needs no closing, so only the flag tells whether to close it.
    if (connected_) mysql_close(&mysql_);
    if (admin_) admin_->Run("DROP DATABASE IF EXISTS " + settings_.name + ";");
  }

  // Not part of SetUp, so that a test can prepare rows or switch on the server's log before the
  // gateway's connection exists.
  void Connect() {
    ASSERT_EQ(open_db_connection(&mysql_, settings_), 0);
    connected_ = true;
  }

  // The ports are passed as text and quoted, so a test can store values that are no numbers. The
  // device goes in unquoted and has to be a number. The default status lets the call go on.
  void InsertCall(long id, std::optional<std::string> device, std::optional<std::string> audio_port,
                  std::optional<std::string> ws_port,
                  std::optional<std::string> status = "active") {
    admin_->Run("INSERT INTO IpCall (id, device, audioPort, wsPort, status) VALUES (" +
                std::to_string(id) + ", " + (device ? *device : "NULL") + ", " +
                Quoted(audio_port) + ", " + Quoted(ws_port) + ", " + Quoted(status) + ");");
  }

  void InsertDevice(int id, std::optional<std::string> address) {
    admin_->Run("INSERT INTO DeviceStatus (DeviceID, IpAddress) VALUES (" + std::to_string(id) +
                ", " + Quoted(address) + ");");
  }

  // What the gateway's connection sent, from the server's general log.
  std::vector<std::string> StatementsOfConnection() {
    std::vector<std::string> statements;
    // The general log holds the statements of all connections; the thread id picks out those sent
    // by mysql_. Logging to a table must have been switched on before, as
    // StatusWriteRunsExactlyTheTwoStatements does.
    for (const Row& row :
         admin_->Rows("SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND "
                      "thread_id = " +
                      std::to_string(mysql_thread_id(&mysql_)) + " ORDER BY event_time")) {
      statements.push_back(*row[0]);
    }
    return statements;
  }

  // Returns the written state and "1" or "0" for whether webrtcUpdate is set. The row is empty
  // when the call does not exist, so indexing it is only valid for a call that was inserted.
  Row CallRow(long id) {
    const auto rows = admin_->Rows("SELECT webrtcStatus, webrtcUpdate IS NOT NULL FROM " +
                                   settings_.name + ".IpCall WHERE id = " + std::to_string(id));
    return rows.empty() ? Row{} : rows[0];
  }

  peergate::DbSettings settings_;
  std::optional<Admin> admin_;
  MYSQL mysql_;
  bool connected_ = false;
};

TEST_F(CallRecordStoreTest, ReadsPortsAndAddressOfTheCallRow) {
  using Kind = peergate::StoreFailure::Kind;
  // `audio` and `ws` are compared only when `failure` is kNone; `failure` also decides which of
  // the three texts has to show up in the failure's text.
  struct Case {
    const char* audio_port;
    const char* ws_port;
    const char* address;
    Kind failure;
    uint32_t audio;
    int32_t ws;
  };
  const Case cases[] = {
      {"40000", "40001", "198.18.0.5", Kind::kNone, 40000, 40001},
      {"65535", "1", "127.0.0.1", Kind::kNone, 65535, 1},
      // Values that would listen, or send the call's audio, elsewhere.
      {"abc", "1", "10.0.0.1", Kind::kBadAudioPort, 0, 0},
      {"70000", "1", "10.0.0.1", Kind::kBadAudioPort, 0, 0},
      {"-5", "1", "10.0.0.1", Kind::kBadAudioPort, 0, 0},
      // What a looser reading would take for 12, 7 or 1.
      {" 12x", "1", "10.0.0.1", Kind::kBadAudioPort, 0, 0},
      {"1", "+7;", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "1e3", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "65536", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "4294967297", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "-1", "10.0.0.1", Kind::kBadWsPort, 0, 0},
      {"1", "2", "0.0.0.0", Kind::kDeviceAddressNotUnicast, 0, 0},
      {"1", "2", "224.0.0.1", Kind::kDeviceAddressNotUnicast, 0, 0},
      {"1", "2", "255.255.255.255", Kind::kDeviceAddressNotUnicast, 0, 0},
      {"1", "2", "1.2.3", Kind::kBadDeviceAddress, 0, 0},
      {"1", "2", "device.example", Kind::kBadDeviceAddress, 0, 0},
      {"1", "2", "1.2.3.4 ", Kind::kBadDeviceAddress, 0, 0},
      {"1", "2", "::1", Kind::kBadDeviceAddress, 0, 0},
  };
  Connect();
  long id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.audio_port) + " " + c.ws_port + " " + c.address);
    // The running id serves as both device and call id, so each case reads rows of its own and
    // none is left over from the case before.
    InsertDevice(static_cast<int>(id), c.address);
    InsertCall(id, std::to_string(id), c.audio_port, c.ws_port);
    // Made anew for each case, so that the count below covers this case only.
    webrtc::LogCapture log;
    CallInfo_t call;
    call.call_id = static_cast<uint32_t>(id);
    peergate::StoreFailure failure;
    ASSERT_EQ(GetCallInfo(&mysql_, &call, &failure), c.failure == Kind::kNone ? 0 : -1);
    EXPECT_EQ(failure.kind, c.failure);
    if (c.failure == Kind::kNone) {
      EXPECT_EQ(call.audio_port, c.audio);
      EXPECT_EQ(call.ws_port, c.ws);
      char text[INET_ADDRSTRLEN];
      EXPECT_STREQ(inet_ntop(AF_INET, &call.device_address, text, sizeof text), c.address);
    } else {
      // The failure has to quote the value that was refused, not one of the other two columns.
      EXPECT_NE(failure.text.find(c.failure == Kind::kBadAudioPort ? c.audio_port
                                  : c.failure == Kind::kBadWsPort  ? c.ws_port
                                                                   : c.address),
                std::string::npos)
          << failure.text;
    }
    // Only an address that does not parse is logged by GetCallInfo itself. Bad ports and addresses
    // that are not unicast are reported through the failure alone.
    EXPECT_EQ(log.Count(rtc::LS_ERROR, peergate::kBadDeviceAddress),
              c.failure == Kind::kBadDeviceAddress ? 1 : 0);
    ++id;
  }
  // The address is kept in network byte order, first number first.
  CallInfo_t call;
  // Call 1 is the first case, still in the table with 198.18.0.5. Its first byte in memory must be
  // 198 and its last 5, whatever the byte order of the machine.
  call.call_id = 1;
  ASSERT_EQ(GetCallInfo(&mysql_, &call), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&call.device_address);
  EXPECT_EQ(bytes[0], 198);
  EXPECT_EQ(bytes[3], 5);
}

// Covers each way a NULL can get into the joined row. Calls 10 and 11 match no device and call 12
// matches one without an address, so all three look alike to GetCallInfo; call 9 was never
// inserted.
TEST_F(CallRecordStoreTest, IncompleteCallRowsAreRefusedSilently) {
  InsertDevice(1, "198.18.0.1");
  InsertDevice(2, std::nullopt);
  InsertCall(10, "99", "1", "2");          // no such device
  InsertCall(11, std::nullopt, "1", "2");  // no device at all
  InsertCall(12, "2", "1", "2");           // device without address
  InsertCall(13, "1", std::nullopt, "2");  // no audio port
  InsertCall(14, "1", "1", std::nullopt);  // no websocket port
  Connect();
  using Kind = peergate::StoreFailure::Kind;
  const std::pair<uint32_t, Kind> cases[] = {
      {9, Kind::kNoCallRow},        {10, Kind::kNoDeviceAddress}, {11, Kind::kNoDeviceAddress},
      {12, Kind::kNoDeviceAddress}, {13, Kind::kNoPorts},         {14, Kind::kNoPorts},
  };
  for (const auto& [id, kind] : cases) {
    SCOPED_TRACE(id);
    webrtc::LogCapture log;
    CallInfo_t call;
    call.call_id = id;
    peergate::StoreFailure failure;
    EXPECT_EQ(GetCallInfo(&mysql_, &call, &failure), -1);
    EXPECT_EQ(failure.kind, kind);
    // These refusals reach the caller only through `failure`; GetCallInfo writes no log line for
    // them.
    EXPECT_TRUE(log.Lines().empty());
  }
  // The connection stays usable after each refusal.
  CallInfo_t call;
  // Call 10 has no device row, which does not matter here: a status write uses the IpCall table
  // alone.
  call.call_id = 10;
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kReady), 0);
}

TEST_F(CallRecordStoreTest, StatusWriteRunsExactlyTheTwoStatements) {
  // Set before Connect, so that the connection's opening SET NAMES is in the log as well.
  admin_->Run("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 'ON';");
  InsertDevice(7, "198.18.0.1");
  InsertCall(42, "7", "5004", "8443");
  Connect();
  CallInfo_t call;
  call.call_id = 42;
  ASSERT_EQ(GetCallInfo(&mysql_, &call), 0);
  ASSERT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kRunning), 0);
  const std::vector<std::string> statements = StatementsOfConnection();
  // Must hold before the next line, since going back three from the end of a shorter list is
  // undefined.
  ASSERT_GE(statements.size(), 3u);
  // Only the end of the list is compared exactly, as the connection may send statements of its own
  // before the lookup.
  const std::vector<std::string> last_three(statements.end() - 3, statements.end());
  // The server logs each statement of a multi-statement text without its
  // delimiter; the texts with it show in FailedStatementIsLoggedWithItsText.
  EXPECT_EQ(last_three,
            (std::vector<std::string>{
                "select audioPort, wsPort, IpAddress from IpCall left join DeviceStatus on "
                "DeviceStatus.DeviceID = IpCall.device where id = 42",
                "update IpCall set webrtcStatus = 'running', webrtcUpdate = now()  where id = 42",
                "select status from IpCall where id = 42"}));
  // The connection announced its character set first.
  EXPECT_NE(std::find(statements.begin(), statements.end(), "SET NAMES utf8"), statements.end());
  // The setting is global to the shared server, so it is switched off again for the other tests.
  admin_->Run("SET GLOBAL general_log = 'OFF';");
}

TEST_F(CallRecordStoreTest, EachStateIsWrittenAsItsWord) {
  InsertCall(42, std::nullopt, "1", "2");
  Connect();
  CallInfo_t call;
  call.call_id = 42;
  const std::pair<CallState, const char*> cases[] = {{CallState::kReady, "ready"},
                                                     {CallState::kRunning, "running"},
                                                     {CallState::kIdle, "idle"},
                                                     {CallState::kError, "error"}};
  for (const auto& [state, word] : cases) {
    // Clears both columns before each state, so that the check below can only pass through this
    // round's own write.
    admin_->Run("UPDATE " + settings_.name +
                ".IpCall SET webrtcStatus = NULL, "
                "webrtcUpdate = NULL WHERE id = 42;");
    // Gives 0 for kIdle too: the word goes into webrtcStatus, while the read-back looks at the
    // status column, which is still "active".
    ASSERT_EQ(UpdateCallInfo(&mysql_, &call, state), 0) << word;
    EXPECT_EQ(CallRow(42), (Row{word, "1"}));
  }
  // Not a state: nothing is written.
  admin_->Run("UPDATE " + settings_.name + ".IpCall SET webrtcStatus = NULL WHERE id = 42;");
  // No CallState has the value 3, so UpdateCallInfo has no word for it and returns before sending
  // a statement.
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, static_cast<CallState>(3)), -1);
  EXPECT_EQ(CallRow(42)[0], std::nullopt);
}

TEST_F(CallRecordStoreTest, OnlyStatusIdleEndsTheCall) {
  // Only the exact four bytes "idle" and a NULL status give -1. Other case, added spaces and the
  // empty text all let the call go on, even where an SQL comparison might treat them as equal.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {"idle", -1}, {"Idle", 0}, {"IDLE", 0},   {"idle ", 0},
      {" idle", 0}, {"", 0},     {"active", 0}, {std::nullopt, -1},
  };
  InsertCall(42, std::nullopt, "1", "2");
  Connect();
  CallInfo_t call;
  call.call_id = 42;
  for (const auto& [status, result] : cases) {
    SCOPED_TRACE(Quoted(status));
    // webrtcStatus is reset as well, so that "running" below shows that this round wrote it, also
    // in the rounds that return -1.
    admin_->Run("UPDATE " + settings_.name + ".IpCall SET status = " + Quoted(status) +
                ", webrtcStatus = NULL WHERE id = 42;");
    webrtc::LogCapture log;
    EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kRunning), result);
    EXPECT_EQ(CallRow(42)[0], "running");  // written before the status is read
    EXPECT_TRUE(log.Lines().empty());
  }
  // The update succeeds without matching a row; it is the select after it, finding nothing, that
  // makes this -1.
  call.call_id = 43;  // no row at all
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kReady), -1);
}

TEST_F(CallRecordStoreTest, CallIdBeyondTheColumnsRangeTouchesNoRow) {
  // Formatted with "%d", 4294967295 would be row -1.
  InsertDevice(1, "10.0.0.1");
  // The row that 4294967295 would reach if it were cast to int. It is complete, so a lookup that
  // got through would succeed and be noticed.
  InsertCall(-1, "1", "1", "2");
  InsertCall(peergate::kMaxCallId, "1", "1", "2");
  Connect();
  CallInfo_t call;
  call.call_id = 4294967295u;
  EXPECT_EQ(GetCallInfo(&mysql_, &call), -1);
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kReady), -1);
  // Still NULL as inserted, so the refused write did not reach row -1.
  EXPECT_EQ(CallRow(-1)[0], std::nullopt);
  // The limit itself is a valid id and has to work for both the lookup and the write.
  call.call_id = peergate::kMaxCallId;
  EXPECT_EQ(GetCallInfo(&mysql_, &call), 0);
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kReady), 0);
  EXPECT_EQ(CallRow(peergate::kMaxCallId)[0], "ready");
}

TEST_F(CallRecordStoreTest, FailedStatementIsLoggedWithItsText) {
  InsertCall(42, std::nullopt, "1", "2");
  Connect();
  // Dropped after Connect, so the connection is fine and only the statements fail.
  admin_->Run("DROP TABLE " + settings_.name + ".IpCall;");
  webrtc::LogCapture log;
  CallInfo_t call;
  call.call_id = 42;
  // Called without a result, which is what makes UpdateCallInfo log the failure itself.
  EXPECT_EQ(UpdateCallInfo(&mysql_, &call, CallState::kReady), -1);
  EXPECT_EQ(GetCallInfo(&mysql_, &call), -1);
  const auto lines = log.Lines();
  // One line per call: UpdateCallInfo stops at its failed update and does not send the select.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            peergate::kQueryFailed + ("Table '" + settings_.name + ".IpCall' doesn't exist") +
                peergate::kQueryFailedStatement +
                "update IpCall set webrtcStatus = 'ready', webrtcUpdate = now()  where id = 42;");
  EXPECT_TRUE(lines[1].text.starts_with(peergate::kQueryFailed)) << lines[1].text;
  // The trailing delimiter is part of the logged text, since the log line carries the statement as
  // it was sent.
  EXPECT_TRUE(lines[1].text.ends_with(std::string(peergate::kQueryFailedStatement) +
                                      "select audioPort, wsPort, IpAddress from IpCall "
                                      "left join DeviceStatus on DeviceStatus.DeviceID = "
                                      "IpCall.device where id = 42;"));
}

TEST_F(CallRecordStoreTest, RefusedConnectionIsLoggedWithoutThePassword) {
  struct Case {
    const char* name;
    peergate::DbSettings settings;
    const char* error;
  };
  // Each case changes one field of settings that otherwise work, so the refusal can only come from
  // that field.
  peergate::DbSettings wrong_password = settings_;
  wrong_password.password = "not-the-Pa55word";
  peergate::DbSettings no_database = settings_;
  no_database.name = "gwstore_absent";
  peergate::DbSettings no_server = settings_;
  no_server.socket = testing::TempDir() + "/absent.sock";
  const Case cases[] = {
      {"wrong password", wrong_password, "Access denied for user"},
      {"no such database", no_database, "Unknown database"},
      {"no server", no_server, "Can't connect to local server through socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    webrtc::LogCapture log;
    MYSQL mysql;
    peergate::StoreFailure failure;
    EXPECT_EQ(open_db_connection(&mysql, c.settings, &failure), -1);
    EXPECT_EQ(failure.kind, peergate::StoreFailure::Kind::kConnect);
    // A non-zero code tells a refused connection from a client library that could not set up a
    // handle, which reports code 0.
    EXPECT_NE(failure.server_code, 0u);
    EXPECT_NE(failure.text.find(c.error), std::string::npos) << failure.text;
    const auto lines = log.Lines();
    // One line, because there is one server to try: the last server's refusal is logged as an
    // error, and warnings are only for those before it. The handle is not closed, as it needs no
    // closing after a failure.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.starts_with(peergate::kConnectFailed)) << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.error), std::string::npos) << lines[0].text;
    // For the first case this looks for the wrong password that was sent, for the others for the
    // real one.
    EXPECT_EQ(lines[0].text.find(*c.settings.password), std::string::npos);
  }
}

TEST(OpenDbConnectionTest, WithoutPasswordNoServerIsContacted) {
  // A socket that records whether anyone connected.
  const std::string path = testing::TempDir() + "/gw_no_password_" + std::to_string(getpid());
  // Non-blocking, so that the accept below returns at once when nobody has connected and does not
  // wait.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating zero, which comes from the zero-initialised
  // address.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  // Removes a socket file left by an earlier run, because bind fails when the path exists.
  unlink(path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // From here on a client's connect would succeed and wait in the queue without an accept, so an
  // attempt by open_db_connection could not go unseen.
  ASSERT_EQ(listen(listener, 4), 0);

  peergate::DbSettings settings;
  settings.socket = path;
  webrtc::LogCapture log;
  MYSQL mysql;
  EXPECT_EQ(open_db_connection(&mysql, settings), -1);
  // -1 with EAGAIN means the queue is empty: nobody connected. Another errno would mean that
  // accept itself failed, which would prove nothing.
  EXPECT_EQ(accept(listener, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EAGAIN);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, peergate::kNoDbPassword);
  // A null handle is refused before the password is looked at.
  EXPECT_EQ(open_db_connection(nullptr, settings), -1);
  close(listener);
  unlink(path.c_str());
}

// The handle is left uninitialised on purpose of the check: the arguments are tested before
// anything uses it. The call id is 0, which is in range, so the null pointer alone causes each
// refusal.
TEST(CallRecordStoreArgumentsTest, MissingArgumentsAreRefused) {
  MYSQL mysql;
  CallInfo_t call;
  EXPECT_EQ(GetCallInfo(nullptr, &call), -1);
  EXPECT_EQ(GetCallInfo(&mysql, nullptr), -1);
  EXPECT_EQ(UpdateCallInfo(nullptr, &call, CallState::kReady), -1);
  EXPECT_EQ(UpdateCallInfo(&mysql, nullptr, CallState::kReady), -1);
}

// A MariaDB server of the test's own (tests/harness/mariadb.sh) on a free
// loopback port, which the test may stop and start again. The destructor
// stops it and removes its directory, also after a failed assertion.
class PrivateServer {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. If either
  // step fails port_ stays 0 and no directory is made.
  PrivateServer() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    if (bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
      port_ = ntohs(any.sin_port);
    }
    // Releases the port so that the server can bind to it.
    close(probe);
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/gw_reconnect_XXXXXX";
    // An empty dir_ stands for a failure of either step, which is what prepared() and the
    // destructor go by.
    if (port_ != 0 && mkdtemp(dir_template) != nullptr) dir_ = dir_template;
  }
  ~PrivateServer() {
    if (dir_.empty()) return;
    // Stopped before its directory is removed, so the server is not running on files that
    // disappear. The script is also called when the server was not started, and has to return 0
    // then too.
    EXPECT_EQ(Stop(), 0);
    std::error_code error;
    // The overload with an error code does not throw, which matters in a destructor.
    std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << dir_ << ": " << error.message();
  }
  // A copy would stop the same server and remove the same directory a second time.
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Whether a port and a directory were had.
  bool prepared() const { return !dir_.empty(); }
  unsigned int port() const { return port_; }
  // The script's exit status.
  int Start() { return Script("start " + dir_ + " " + std::to_string(port_) + " >/dev/null"); }
  int Stop() { return Script("stop " + dir_); }

 private:
  // The macro is a string literal joined to the script's path at compile time. The result is what
  // std::system returns, and callers only compare it with 0.
  static int Script(const std::string& arguments) {
    return std::system((PEERGATE_SOURCE_DIR "/tests/harness/mariadb.sh " + arguments).c_str());
  }

  unsigned int port_ = 0;
  std::string dir_;
};

// A private server, since the test stops and starts it.
TEST(CallRecordStoreReconnectTest, StatusWriteSurvivesAServerRestart) {
  if (Env("MARIADB_ROOT_ARGS") == nullptr) GTEST_SKIP() << "no MariaDB test set-up";
  PrivateServer server;
  ASSERT_TRUE(server.prepared());
  ASSERT_EQ(server.Start(), 0);

  peergate::DbSettings settings;
  // The private server takes the same password as the suite's one.
  settings.password = Env("PEERGATE_DB_PASSWORD");
  settings.host = "127.0.0.1";
  settings.port = server.port();
  {
    // In a block of its own, so this connection is closed before the server is stopped. It selects
    // no database, so the table is written with its database name.
    Admin admin(settings);
    ASSERT_TRUE(admin.connected());
    admin.Run("INSERT INTO tovo.IpCall (id, audioPort, wsPort, status) VALUES (5, '1', '2', 'a');");
  }
  MYSQL mysql;
  ASSERT_EQ(open_db_connection(&mysql, settings), 0);
  CallInfo_t call;
  call.call_id = 5;
  EXPECT_EQ(UpdateCallInfo(&mysql, &call, CallState::kReady), 0);

  // The handle stays open across the restart while its connection to the server is lost.
  ASSERT_EQ(server.Stop(), 0);
  ASSERT_EQ(server.Start(), 0);
  // Works without another open_db_connection because the handle was set to reconnect. The same
  // call then writes the state and reads the status back.
  EXPECT_EQ(UpdateCallInfo(&mysql, &call, CallState::kRunning), 0);
  {
    // A new connection, as the first one is gone. The row read "ready" before the restart, so
    // "running" can only come from the write after it.
    Admin admin(settings);
    EXPECT_EQ(admin.Rows("SELECT webrtcStatus FROM tovo.IpCall WHERE id = 5"),
              (std::vector<Row>{{"running"}}));
  }
  mysql_close(&mysql);
}

}  // namespace
