#ifndef TESTING_TEMPORARY_DIRECTORY_H_
#define TESTING_TEMPORARY_DIRECTORY_H_

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace peergate_testing {

// A fresh directory under /tmp for one test, removed with all it holds when
// the test ends, whatever the test left in it (a failed assertion too).
// Header only: the tests that use it are built with and without the media
// library.
class TemporaryDirectory {
 public:
  // `prefix` names the test in the directory's name, for whoever finds one
  // left behind by a killed run.
  explicit TemporaryDirectory(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary directory " + pattern);
    }
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace peergate_testing

#endif  // TESTING_TEMPORARY_DIRECTORY_H_
