#include "gateway/logging/log_line_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
    LogLineWriter writer(written.fd(), 3, LogThreshold::kInfo);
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

}  // namespace
}  // namespace peergate
