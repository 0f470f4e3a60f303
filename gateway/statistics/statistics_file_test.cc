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

#include "testing/temporary_directory.h"
#include <string>

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class StatisticsFileTest : public ::testing::Test {
 protected:
  const peergate_testing::TemporaryDirectory temporary_{"statistics-file-test"};
  const std::string directory_ = temporary_.path();
};

TEST_F(StatisticsFileTest, ReplacesTheFileWholeAndRemovesIt) {
  StatisticsFile file(directory_, 42);
  EXPECT_EQ(file.path(), directory_ + "/peergate_call_42.prom");
  // The service runs with umask 0077; the collector reads as another user.
  const mode_t umask_before = umask(0077);
  std::string error;
  std::string warning;
  ASSERT_EQ(file.Write("first 1\n", &error, &warning), 0) << error;
  ASSERT_EQ(file.Write("second 2\n", &error, &warning), 0) << error;
  EXPECT_EQ(warning, "");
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

// Whatever is in the temporary file's place is replaced, never written
// through: a link planted by someone who can write in the directory leaves
// its target as it was and is named once; an empty directory goes with a
// word; a temporary file of this process's own that a cut-short write left
// goes without one.
TEST_F(StatisticsFileTest, ReplacesWhatIsInTheTemporaryFilesPlace) {
  const std::string target = directory_ + "/target";
  const std::string temporary = directory_ + "/.peergate_call_9.prom.tmp";
  enum class Planted { kLink, kEmptyDirectory, kOwnFile };
  struct Case {
    const char* name;
    Planted planted;
    const char* warning;
  };
  for (const Case& c :
       {Case{"a planted link", Planted::kLink, " was a symbolic link, not written through; removed"},
        Case{"an empty directory", Planted::kEmptyDirectory, " was an empty directory; removed"},
        Case{"a file left by this process", Planted::kOwnFile, ""}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "precious\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    switch (c.planted) {
      case Planted::kLink:
        ASSERT_EQ(symlink(target.c_str(), temporary.c_str()), 0);
        break;
      case Planted::kEmptyDirectory:
        ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
        break;
      case Planted::kOwnFile:
        std::ofstream(temporary) << "half";
        break;
    }
    StatisticsFile file(directory_, 9);
    std::string error;
    std::string warning;
    ASSERT_EQ(file.Write("x 1\n", &error, &warning), 0) << error;
    EXPECT_EQ(warning, c.warning[0] ? temporary + c.warning : "");
    EXPECT_EQ(Read(file.path()), "x 1\n");
    EXPECT_EQ(Read(target), "precious\n");
    struct stat status = {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    file.Remove();
  }
}

// A directory with something in it may hold what is not ours to delete: it
// stays as it was, the write fails saying what is in the way, and a later
// write succeeds once it is gone.
TEST_F(StatisticsFileTest, LeavesADirectoryWithContentsAndTriesAgain) {
  const std::string temporary = directory_ + "/.peergate_call_9.prom.tmp";
  ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
  std::ofstream(temporary + "/kept") << "kept\n";
  StatisticsFile file(directory_, 9);
  std::string error;
  std::string warning;
  EXPECT_EQ(file.Write("x 1\n", &error, &warning), -1);
  EXPECT_EQ(error, temporary + " is a directory, not removed");
  EXPECT_EQ(warning, "");
  EXPECT_EQ(Read(temporary + "/kept"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  std::filesystem::remove_all(temporary);
  error.clear();
  ASSERT_EQ(file.Write("x 2\n", &error, &warning), 0) << error;
  EXPECT_EQ(Read(file.path()), "x 2\n");
}

TEST_F(StatisticsFileTest, AFailedWriteSaysWhereAndWhy) {
  StatisticsFile file(directory_ + "/missing", 7);
  std::string error;
  std::string warning;
  EXPECT_EQ(file.Write("x 1\n", &error, &warning), -1);
  EXPECT_EQ(error, directory_ + "/missing/.peergate_call_7.prom.tmp: No such file or directory");
}

}  // namespace
