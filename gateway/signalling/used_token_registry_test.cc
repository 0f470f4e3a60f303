/*
 * Exercises the registry against real directories under a temporary root. Several registry objects
 * on one path play separate processes or a restart, and the clock is a number passed in, so expiry
 * is tested without waiting. The cases cover claiming, clearing out at opening, unusable
 * directories and the choice of directory.
 */
#include "gateway/signalling/used_token_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temporary_directory.h"

namespace peergate {
namespace {

using Claim = UsedTokenRegistry::Claim;
// An arbitrary fixed time; the tests use only offsets from it.
constexpr int64_t kNow = 1'700'000'000;

class UsedTokenRegistryTest : public ::testing::Test {
 protected:
  // Counts every entry, whether or not the registry made it.
  size_t Files() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory_)) {
      ++count;
    }
    return count;
  }

  // Has to be declared before directory_, whose initializer calls root_.path().
  const peergate_testing::TemporaryDirectory root_{"used-tokens-test"};
  const std::string directory_ = root_.path() + "/used";
};

// Two registries on one directory stand for two processes of the host.
TEST_F(UsedTokenRegistryTest, ATokenOpensOneProcessOnly) {
  UsedTokenRegistry first(directory_, kNow);
  ASSERT_TRUE(first.available()) << first.problem();
  EXPECT_EQ(first.Take("token-a", kNow + 60), Claim::kTaken);
  // Its own process takes it again (a reload); another one does not.
  EXPECT_EQ(first.Take("token-a", kNow + 60), Claim::kTaken);
  // One second on, still short of the expiry at kNow + 60, so opening this registry does not
  // remove the file that `first` made.
  UsedTokenRegistry second(directory_, kNow + 1);
  EXPECT_EQ(second.Take("token-a", kNow + 60), Claim::kUsedBefore);
  EXPECT_EQ(second.Take("token-b", kNow + 60), Claim::kTaken);
  // The claim by `second` is not in the set that `first` keeps in memory; it learns of it from the
  // file.
  EXPECT_EQ(first.Take("token-b", kNow + 60), Claim::kUsedBefore);
  // No file holds a token itself, and only its owner may read them.
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    EXPECT_EQ(entry.path().filename().string().find("token"), std::string::npos);
  }
  struct stat status{};
  ASSERT_EQ(stat(directory_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(UsedTokenRegistryTest, ExpiredTokensAreForgottenWhenItOpens) {
  {
    // The inner scope destroys this registry, so what the later one finds can only come from the
    // disk.
    UsedTokenRegistry earlier(directory_, kNow);
    EXPECT_EQ(earlier.Take("expires soon", kNow + 10), Claim::kTaken);
    EXPECT_EQ(earlier.Take("expires later", kNow + 100), Claim::kTaken);
  }
  // Has a dash, as token files do, but no number before it, so the clearing out must leave it
  // alone.
  std::ofstream(directory_ + "/not-ours") << "kept";
  UsedTokenRegistry later(directory_, kNow + 50);
  // At kNow + 50 the file for kNow + 10 is gone; the one for kNow + 100 and "not-ours" remain.
  EXPECT_EQ(Files(), 2u);
  EXPECT_EQ(later.Take("expires later", kNow + 100), Claim::kUsedBefore);
}

TEST_F(UsedTokenRegistryTest, WithoutAUsableDirectoryEveryTokenIsTakenAndItSaysWhy) {
  const std::string file = root_.path() + "/a-file";
  std::ofstream(file) << "x";
  struct Case {
    std::optional<std::string> directory;
    const char* problem;
  };
  // In the second case the parent is a regular file, so mkdir fails with something other than
  // EEXIST.
  const Case cases[] = {
      {std::nullopt, "neither PEERGATE_USED_TOKENS_DIR nor STATE_DIRECTORY is set"},
      {file + "/below", "cannot make"},
  };
  for (const Case& c : cases) {
    UsedTokenRegistry registry(c.directory, kNow);
    EXPECT_FALSE(registry.available());
    EXPECT_NE(registry.problem().find(c.problem), std::string::npos) << registry.problem();
    // The claim is still answered, not refused, when there is nowhere to record it.
    EXPECT_EQ(registry.Take("token", kNow + 60), Claim::kUnrecorded);
  }
}

TEST(UsedTokenRegistryDirectoryTest, TheSettingThenTheServicesStateDirectory) {
  EXPECT_EQ(UsedTokenRegistry::DirectoryOf(std::string("/srv/used"), "/var/lib/peergate"),
            "/srv/used");
  // Of a colon-separated list only the first entry counts.
  EXPECT_EQ(UsedTokenRegistry::DirectoryOf(std::nullopt, "/var/lib/peergate/metrics:/other"),
            "/var/lib/peergate/metrics/used-tokens");
  EXPECT_EQ(UsedTokenRegistry::DirectoryOf(std::nullopt, nullptr), std::nullopt);
  EXPECT_EQ(UsedTokenRegistry::DirectoryOf(std::nullopt, "relative"), std::nullopt);
}

}  // namespace
}  // namespace peergate
