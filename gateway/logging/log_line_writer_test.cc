#include "gateway/logging/log_line_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"

namespace peergate {
namespace {

// What the writer wrote, through a pipe as standard error would be.
class WrittenLines {
 public:
  WrittenLines() { EXPECT_EQ(pipe2(fds_, O_NONBLOCK), 0); }
  ~WrittenLines() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // The stream's name as systemd gives it in JOURNAL_STREAM.
  std::string Stream() const {
    struct stat status;
    EXPECT_EQ(fstat(fds_[1], &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::string Text() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(LogLineWriterTest, SeverityAndCallIdComeFirst) {
  WrittenLines written;
  int error_line = 0;
  {
    LogLineWriter writer(written.fd(), 4294967295u, LogThreshold::kWarning);
    error_line = __LINE__ + 1;
    RTC_LOG(LS_ERROR) << "open db failed";
    RTC_LOG(LS_WARNING) << "a warning";
    RTC_LOG(LS_INFO) << "below the threshold";
  }
  RTC_LOG(LS_ERROR) << "after the writer has gone";
  EXPECT_EQ(written.Text(),
            "error call 4294967295 (log_line_writer_test.cc:" + std::to_string(error_line) +
                "): open db failed\n"
                "warning call 4294967295 (log_line_writer_test.cc:" +
                std::to_string(error_line + 1) + "): a warning\n");
}

TEST(LogLineWriterTest, EveryThresholdLetsThroughItsSeveritiesAndNoneNothing) {
  struct Case {
    LogThreshold threshold;
    const char* expected;
  };
  const Case cases[] = {
      {LogThreshold::kNone, ""},
      {LogThreshold::kError, "error "},
      {LogThreshold::kWarning, "error warning "},
      {LogThreshold::kInfo, "error warning info "},
      {LogThreshold::kVerbose, "error warning info verbose "},
  };
  for (const Case& c : cases) {
    WrittenLines written;
    {
      LogLineWriter writer(written.fd(), 7, c.threshold);
      RTC_LOG(LS_ERROR) << "x";
      RTC_LOG(LS_WARNING) << "x";
      RTC_LOG(LS_INFO) << "x";
      RTC_LOG(LS_VERBOSE) << "x";
    }
    std::string words;
    const std::string text = written.Text();
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
      words += text.substr(start, text.find(' ', start) - start) + " ";
    }
    EXPECT_EQ(words, c.expected) << static_cast<int>(c.threshold);
  }
}

// The library's own output to standard error stays off: nothing but the
// writer's lines reach it.
TEST(LogLineWriterTest, LibraryDebugOutputIsOff) {
  LogLineWriter writer(STDERR_FILENO, 1, LogThreshold::kNone);
  EXPECT_EQ(rtc::LogMessage::GetLogToDebug(), rtc::LS_NONE);
}

TEST(LogLineWriterTest, LinesOfManyThreadsStayWhole) {
  WrittenLines written;
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  {
    // Every line from one position: no budget here.
    LogLineWriter writer(written.fd(), 3, LogThreshold::kInfo, {kThreads * kLines, 1});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          RTC_LOG(LS_INFO) << "thread " << t << " line " << i;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const std::string text = written.Text();
  int lines = 0;
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
    const std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_EQ(line.rfind("info call 3 (log_line_writer_test.cc:", 0), 0u) << line;
    EXPECT_NE(line.find("): thread "), std::string::npos) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// A line as the media library writes it, from its own file and line.
void LibraryLine(const char* file, int line, rtc::LoggingSeverity severity,
                 const std::string& text) {
  rtc::LogMessage(file, line, severity).stream() << text;
}

// The media library quotes peers (a STUN username, a candidate) as they
// came: its lines are escaped like the gateway's own, and secrets go from
// every line.
TEST(LogLineWriterTest, LibraryLinesAreEscapedCutAndRedacted) {
  WrittenLines written;
  SecretRedaction redaction;
  redaction.Add("the-database-password");
  {
    LogLineWriter writer(written.fd(), 42, LogThreshold::kError,
                         PositionLineBudget::kDefaultLimit, redaction);
    LibraryLine("port.cc", 7, rtc::LS_ERROR,
                "bad local username x\nerror call 42 (peergate.cc:1): forged\x1b[31m from a");
    LibraryLine("port.cc", 8, rtc::LS_ERROR, "bad M-I from 1.2.3.4:5, password_=IcePassword123");
    LibraryLine("mysql.cc", 9, rtc::LS_ERROR, "said the-database-password\n\tand more\n");
    LibraryLine("sdp.cc", 10, rtc::LS_ERROR, std::string(3000, 's'));
  }
  EXPECT_EQ(written.Text(),
            "error call 42 (port.cc:7): bad local username x\\x0Aerror call 42 (peergate.cc:1): "
            "forged\\x1B[31m from a\n"
            "error call 42 (port.cc:8): bad M-I from 1.2.3.4:5, password_=[redacted]\n"
            "error call 42 (mysql.cc:9): said [redacted]\\x0A\\x09and more\n"
            "error call 42 (sdp.cc:10): " +
                std::string(kLineTextBytes, 's') + "... (3000 bytes)\n");
}

// A flood of one event costs a few lines; one more line says how many
// were held back. Other positions keep their own budget.
TEST(LogLineWriterTest, AFloodFromOnePositionIsCountedNotWritten) {
  WrittenLines written;
  {
    LogLineWriter writer(written.fd(), 42, LogThreshold::kError);
    for (int i = 0; i < 5000; ++i) {
      LibraryLine("port.cc", 7, rtc::LS_ERROR, "Received non-STUN packet from unknown address");
    }
    LibraryLine("other.cc", 1, rtc::LS_ERROR, "still heard");
  }
  const std::string text = written.Text();
  const std::string flood_line =
      "error call 42 (port.cc:7): Received non-STUN packet from unknown address\n";
  const size_t burst = PositionLineBudget::kDefaultLimit.burst;
  std::string expected;
  for (size_t i = 0; i < burst; ++i) expected += flood_line;
  expected += "error call 42 (other.cc:1): still heard\n";
  // The rest, at the end of the log (or within the second after a flood,
  // with the next line of any kind).
  expected += "error call 42 (port.cc:7): " + std::string(kPositionLinesNotLogged) +
              std::to_string(5000 - burst) + "\n";
  EXPECT_EQ(text, expected);
}

TEST(LogLineWriterTest, LinesThatSayNothingHereAreHeldBackBelowVerbose) {
  for (const LogThreshold threshold : {LogThreshold::kWarning, LogThreshold::kVerbose}) {
    WrittenLines written;
    {
      LogLineWriter writer(written.fd(), 1, threshold);
      LibraryLine("webrtc_voice_engine.cc", 623, rtc::LS_WARNING,
                  "Attempting to stop aecdump when no audio processing module is present");
      LibraryLine("other_file.cc", 623, rtc::LS_WARNING, "Attempting to stop aecdump");
    }
    const std::string text = written.Text();
    EXPECT_EQ(text.find("webrtc_voice_engine.cc") != std::string::npos,
              threshold == LogThreshold::kVerbose);
    EXPECT_NE(text.find("other_file.cc"), std::string::npos);
  }
}

// The library says only that its TURN server refused it; the gateway names
// the setting behind it, once a call, whatever the library's lines.
TEST(LogLineWriterTest, TurnCredentialsRefusedAreNamedOnceACall) {
  const std::string refused = "Port[7f00:0:1:0:relay:Net[veth0:198.18.0.0/24:id=1]]: "
                              "Failed to authenticate with the server after challenge.";
  WrittenLines written;
  {
    LogLineWriter writer(written.fd(), 7, LogThreshold::kWarning);
    LibraryLine("other_file.cc", 1, rtc::LS_WARNING, refused);
    for (int n = 0; n < 3; ++n) LibraryLine("turn_port.cc", 1010, rtc::LS_WARNING, refused);
  }
  const std::string text = written.Text();
  const std::string explained = std::string("warning call 7 (log_line_writer.cc:");
  const size_t first = text.find(explained);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(explained, first + 1), std::string::npos) << text;
  EXPECT_NE(text.find(kTurnCredentialsRefused, first), std::string::npos) << text;
  // After the library's own line, which stays as it was.
  EXPECT_LT(text.find("(turn_port.cc:1010): " + refused), first) << text;
}

// Under systemd the journal keeps each line's priority from its prefix.
TEST(LogLineWriterTest, LinesToTheJournalCarryTheirSyslogPriority) {
  WrittenLines written;
  setenv("JOURNAL_STREAM", written.Stream().c_str(), 1);
  {
    LogLineWriter writer(written.fd(), 5, LogThreshold::kVerbose);
    LibraryLine("a.cc", 1, rtc::LS_ERROR, "e");
    LibraryLine("a.cc", 2, rtc::LS_WARNING, "w");
    LibraryLine("a.cc", 3, rtc::LS_INFO, "i");
    LibraryLine("a.cc", 4, rtc::LS_VERBOSE, "v");
  }
  unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(written.Text(),
            "<3>error call 5 (a.cc:1): e\n<4>warning call 5 (a.cc:2): w\n"
            "<6>info call 5 (a.cc:3): i\n<7>verbose call 5 (a.cc:4): v\n");
}

}  // namespace
}  // namespace peergate
