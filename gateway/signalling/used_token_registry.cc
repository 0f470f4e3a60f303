/*
 * Claims call tokens by exclusively creating one file per token, so the file system decides
 * between processes and no lock is needed. The constructor settles on a directory and clears out
 * old entries. Take then asks the set in memory first and the disk second. An unset directory_
 * means nothing can be recorded, which Take reports with each new token.
 */
#include "gateway/signalling/used_token_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// The part of a file's name before its digest: the token's expiry.
constexpr char kExpirySeparator = '-';

// The same token with another expiry gets another name. The result is the expiry, a dash and 64
// hex digits, since SHA-256 gives 32 bytes.
std::string FileNameOf(std::string_view token, int64_t expires) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  std::string name = std::to_string(expires) + kExpirySeparator;
  for (const unsigned char byte : digest) {
    // High half first: byte 0xAF becomes "af".
    name += kHexDigits[byte >> 4];
    name += kHexDigits[byte & 15];
  }
  return name;
}

// Reads errno, so call it straight after the failing call, before another one can change it.
std::string Problem(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Removes the files of `directory` whose token expired before `now`; what
// is not such a file stays.
void ForgetExpired(const std::string& directory, int64_t now) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    // The first dash ends the expiry; names without one, such as "." and "..", are passed over.
    const size_t separator = name.find(kExpirySeparator);
    uint64_t expires = 0;
    // The cast to int64_t relies on the INT64_MAX bound. A token that expires exactly at `now`
    // keeps its file.
    if (separator != std::string_view::npos &&
        ParseDecimal(name.substr(0, separator), INT64_MAX, &expires) &&
        static_cast<int64_t>(expires) < now) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

}  // namespace

std::optional<std::string> UsedTokenRegistry::DirectoryOf(
    const std::optional<std::string>& setting, const char* state_directory) {
  if (setting) return setting;
  if (state_directory == nullptr || state_directory[0] != '/') return std::nullopt;
  // Without a colon, find gives npos and substr keeps the whole string.
  const std::string_view first = std::string_view(state_directory).substr(
      0, std::string_view(state_directory).find(':'));
  return std::string(first) + "/used-tokens";
}

UsedTokenRegistry::UsedTokenRegistry(const std::optional<std::string>& directory,
                                     int64_t now) {
  if (!directory) {
    problem_ = "neither PEERGATE_USED_TOKENS_DIR nor STATE_DIRECTORY is set";
    return;
  }
  // EEXIST is the normal case after the first start; the existing directory keeps its mode.
  if (mkdir(directory->c_str(), 0700) != 0 && errno != EEXIST) {
    problem_ = Problem("cannot make", *directory);
    return;
  }
  if (access(directory->c_str(), W_OK | X_OK) != 0) {
    problem_ = Problem("cannot write to", *directory);
    return;
  }
  // Set only once the checks have passed, as available() and Take go by it.
  directory_ = directory;
  ForgetExpired(*directory_, now);
}

UsedTokenRegistry::Claim UsedTokenRegistry::Take(std::string_view token, int64_t expires) {
  const std::string name = FileNameOf(token, expires);
  // Must come before open: this process's own file would otherwise answer EEXIST and look like
  // another's claim.
  if (taken_.count(name) != 0) return Claim::kTaken;
  if (!directory_) return Claim::kUnrecorded;
  const std::string path = *directory_ + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Claim::kUsedBefore;
    // directory_ stays set and the name stays out of taken_, so a later Take of this token tries
    // the disk again.
    problem_ = Problem("cannot record a used call token in", *directory_);
    return Claim::kUnrecorded;
  }
  // The file stays empty: its name is the whole record.
  close(fd);
  taken_.insert(name);
  return Claim::kTaken;
}

}  // namespace peergate
