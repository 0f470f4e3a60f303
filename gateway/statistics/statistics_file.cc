#include "gateway/statistics/statistics_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr mode_t kReadableByAll = 0644;

constexpr std::string_view kPrefix = "peergate_call_";
constexpr std::string_view kTemporaryPrefix = ".peergate_call_";

std::string FileName(uint32_t call_id) {
  return std::string(kPrefix) + std::to_string(call_id) + ".prom";
}

bool WriteAll(int descriptor, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(descriptor, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

StatisticsFile::StatisticsFile(const std::string& directory, uint32_t call_id)
    : path_(directory + "/" + FileName(call_id)),
      temporary_path_(directory + "/." + FileName(call_id) + ".tmp") {}

int StatisticsFile::CreateTemporary(std::string* error, std::string* warning) {
  // Created afresh each time and never through a link: someone else who can
  // write in the directory must not get the gateway to write or chmod a
  // file of their choosing.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int descriptor = open(temporary_path_.c_str(), kFlags, kReadableByAll);
  if (descriptor >= 0 || errno != EEXIST) {
    if (descriptor < 0) *error = temporary_path_ + ": " + std::strerror(errno);
    return descriptor;
  }
  // Left by a write that was cut short, or put there by someone else;
  // unlink removes a link itself, never what it points to.
  struct stat status;
  if (lstat(temporary_path_.c_str(), &status) != 0) {
    *error = temporary_path_ + ": " + std::strerror(errno);
    return -1;
  }
  if (S_ISDIR(status.st_mode)) {
    // Only an empty one of this user's goes; anything in it may be
    // someone's, so the file waits (and is tried again) until it is gone.
    if (status.st_uid != geteuid() || rmdir(temporary_path_.c_str()) != 0) {
      *error = temporary_path_ + " is a directory, not removed";
      return -1;
    }
    *warning = temporary_path_ + " was an empty directory; removed";
  } else if (unlink(temporary_path_.c_str()) != 0) {
    *error = temporary_path_ + " is in the way, not removed: " + std::strerror(errno);
    return -1;
  } else if (!(S_ISREG(status.st_mode) && status.st_uid == geteuid())) {
    *warning = temporary_path_ +
               (S_ISLNK(status.st_mode) ? " was a symbolic link" : " was not a file of this user") +
               ", not written through; removed";
  }
  descriptor = open(temporary_path_.c_str(), kFlags, kReadableByAll);
  if (descriptor < 0) *error = temporary_path_ + ": " + std::strerror(errno);
  return descriptor;
}

int StatisticsFile::Write(const std::string& text, std::string* error, std::string* warning) {
  const int descriptor = CreateTemporary(error, warning);
  if (descriptor < 0) return -1;
  // The umask may have narrowed the mode given at creation.
  const bool written = fchmod(descriptor, kReadableByAll) == 0 && WriteAll(descriptor, text);
  const int write_errno = errno;
  if (close(descriptor) != 0 || !written) {
    *error = temporary_path_ + ": " + std::strerror(written ? errno : write_errno);
    unlink(temporary_path_.c_str());
    return -1;
  }
  if (std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    *error = path_ + ": " + std::strerror(errno);
    unlink(temporary_path_.c_str());
    return -1;
  }
  return 0;
}

void StatisticsFile::Remove() {
  unlink(path_.c_str());
  unlink(temporary_path_.c_str());
}

void StatisticsFile::RemoveStale(const std::string& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;  // the first write says what is wrong with it
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kPrefix) && !name.starts_with(kTemporaryPrefix)) continue;
    struct stat status;
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && now - status.st_mtime >= kStaleSeconds) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}
