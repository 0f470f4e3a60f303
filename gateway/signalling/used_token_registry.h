#ifndef GATEWAY_SIGNALLING_USED_TOKEN_REGISTRY_H_
#define GATEWAY_SIGNALLING_USED_TOKEN_REGISTRY_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace peergate {

// The call tokens that a process of this host has taken, so that a token
// opens one process only: a restart, or the next attempt on the same call
// row, refuses the tokens of the ones before. One file per token in a
// directory the host's processes share, named after the token's expiry and
// a digest of the token (never the token itself), made with O_EXCL so that
// of two processes that take one token at once only one gets it. Files of
// tokens that have expired are removed when the registry opens.
//
// Main thread only.
class UsedTokenRegistry {
 public:
  // The directory of PEERGATE_USED_TOKENS_DIR, or else used-tokens in the
  // first of systemd's STATE_DIRECTORY; none without either.
  static std::optional<std::string> DirectoryOf(const std::optional<std::string>& setting,
                                                const char* state_directory);

  // Opens (making it, mode 0700) `directory`, removing the files of tokens
  // expired before `now`. Without a usable directory, `available()` is
  // false and `problem()` says why; every token is then taken.
  UsedTokenRegistry(const std::optional<std::string>& directory, int64_t now);

  enum class Claim {
    kTaken,       // this process holds the token now (or already did)
    kUsedBefore,  // another process of this host took it
    kUnrecorded,  // taken, but it could not be recorded (`problem()` says why)
  };
  // Takes `token` (the token's text), which expires at `expires`, for this
  // process.
  Claim Take(std::string_view token, int64_t expires);

  bool available() const { return directory_.has_value(); }
  const std::string& problem() const { return problem_; }

 private:
  std::optional<std::string> directory_;
  std::string problem_;
  std::set<std::string> taken_;  // file names of the tokens this process took
};

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_USED_TOKEN_REGISTRY_H_
