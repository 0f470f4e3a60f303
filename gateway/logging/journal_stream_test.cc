/*
 * Checks the journal match with a real pipe, whose own device and inode go into JOURNAL_STREAM,
 * and the prefix of each severity but kNone.
 */
#include "gateway/logging/journal_stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

class JournalStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    // The environment is the whole process's, so a value left set would reach later tests.
    unsetenv("JOURNAL_STREAM");
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string StreamOf(int fd) {
    struct stat status;
    EXPECT_EQ(fstat(fd, &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  // Starts at -1 because TearDown runs even when pipe fails, and must not close descriptors that
  // belong to others.
  int fds_[2] = {-1, -1};
};

// systemd names the stream it connected; a descriptor that points
// elsewhere (a redirection in the unit's command, a terminal) is not it.
TEST_F(JournalStreamTest, OnlyTheStreamThatJournalStreamNames) {
  EXPECT_FALSE(IsJournalStream(fds_[1]));
  setenv("JOURNAL_STREAM", StreamOf(fds_[1]).c_str(), 1);
  EXPECT_TRUE(IsJournalStream(fds_[1]));
  const int other = open("/dev/null", O_WRONLY);
  EXPECT_FALSE(IsJournalStream(other));
  close(other);
  // Missing fields, a device that is no number, or anything after the inode: %c takes even the
  // trailing blank as a third field.
  for (const char* bad : {"", "12", "12:", "x:1", "1:2:3", "1:2 "}) {
    setenv("JOURNAL_STREAM", bad, 1);
    EXPECT_FALSE(IsJournalStream(fds_[1])) << bad;
  }
}

TEST(SyslogPriorityPrefixTest, SyslogsPriorities) {
  EXPECT_EQ(SyslogPriorityPrefix(LogThreshold::kError), "<3>");
  EXPECT_EQ(SyslogPriorityPrefix(LogThreshold::kWarning), "<4>");
  EXPECT_EQ(SyslogPriorityPrefix(LogThreshold::kInfo), "<6>");
  EXPECT_EQ(SyslogPriorityPrefix(LogThreshold::kVerbose), "<7>");
}

}  // namespace
}  // namespace peergate
