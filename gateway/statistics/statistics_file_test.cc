#include "gateway/statistics/statistics_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class StatisticsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/statistics-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
};

TEST_F(StatisticsFileTest, ReplacesTheFileWholeAndRemovesIt) {
  StatisticsFile file(directory_, 42);
  EXPECT_EQ(file.path(), directory_ + "/peergate_call_42.prom");
  // The service runs with umask 0077; the collector reads as another user.
  const mode_t umask_before = umask(0077);
  std::string error;
  ASSERT_EQ(file.Write("first 1\n", &error), 0) << error;
  ASSERT_EQ(file.Write("second 2\n", &error), 0) << error;
  umask(umask_before);
  EXPECT_EQ(Read(file.path()), "second 2\n");
  struct stat status = {};
  ASSERT_EQ(stat(file.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  // Only the file itself is there: no temporary name is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                          std::filesystem::directory_iterator()),
            1);
  file.Remove();
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

// What a killed process left, or an ended call's last file a minute on,
// goes; a live call's file, rewritten every 5 s, and files of others stay.
TEST_F(StatisticsFileTest, RemovesOnlyTheCallFilesNothingRefreshes) {
  const auto make = [this](const std::string& name, int age_seconds) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path) << "x 1\n";
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
  };
  make("peergate_call_1.prom", StatisticsFile::kStaleSeconds + 5);
  make(".peergate_call_1.prom.tmp", StatisticsFile::kStaleSeconds + 5);
  make("peergate_call_2.prom", 3);
  make("node_other.prom", 3600);
  StatisticsFile::RemoveStale(directory_);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    left.insert(entry.path().filename());
  }
  EXPECT_EQ(left, (std::set<std::string>{"node_other.prom", "peergate_call_2.prom"}));
  StatisticsFile::RemoveStale(directory_ + "/absent");  // nothing to do, nothing said
}

TEST_F(StatisticsFileTest, AFailedWriteSaysWhereAndWhy) {
  StatisticsFile file(directory_ + "/missing", 7);
  std::string error;
  EXPECT_EQ(file.Write("x 1\n", &error), -1);
  EXPECT_EQ(error, directory_ + "/missing/.peergate_call_7.prom.tmp: No such file or directory");
}

}  // namespace
