#ifndef GATEWAY_LOGGING_SECRET_REDACTION_H_
#define GATEWAY_LOGGING_SECRET_REDACTION_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace peergate {

// What a log line says in place of a secret.
inline constexpr char kRedacted[] = "[redacted]";

// A known secret shorter than this is not searched for: it cannot be told
// from ordinary text (a database password "a" or "1" is in nearly every
// line, and in the markers before an ICE password), so redacting it would
// mangle the lines operators filter on and protect nothing.
inline constexpr size_t kShortestRedactedSecret = 8;

// Keeps secrets out of log lines, wherever in a line they stand: the
// secrets the process knows (the database password, the signalling secret,
// the ICE passwords of both ends once the offer and the answer are made),
// and whatever follows the markers under which the media library and SDP
// write an ICE password ("password_=", "ice-pwd:", " pwd: "), up to the
// next blank, comma or line end. A known secret shorter than
// kShortestRedactedSecret is left alone (whoever configures one is warned).
//
// Any thread: secrets are added on the main thread while every thread logs.
class SecretRedaction {
 public:
  // The one the process's log writer applies.
  static SecretRedaction& ForThisProcess();

  // From now on `secret` is redacted; one shorter than
  // kShortestRedactedSecret is ignored.
  void Add(std::string_view secret);
  std::string Apply(std::string_view text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;  // guarded by mutex_
};

// The ICE passwords (a=ice-pwd values) of an SDP text.
std::vector<std::string> IcePasswordsOf(std::string_view sdp);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_SECRET_REDACTION_H_
