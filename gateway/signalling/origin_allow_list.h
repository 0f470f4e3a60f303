#ifndef GATEWAY_SIGNALLING_ORIGIN_ALLOW_LIST_H_
#define GATEWAY_SIGNALLING_ORIGIN_ALLOW_LIST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peergate {

// The web origins whose pages may open the signalling websocket. It keeps
// pages of other sites in the user's browser away from the call; it does
// not stop a program that sends a listed Origin header (the call token
// does that).
class OriginAllowList {
 public:
  // `listed` is comma-separated ("https://a.example, https://b.example:8443"),
  // blanks around entries allowed. Every entry has to be an origin as a
  // browser sends it, scheme://host[:port], since anything else could never
  // match: an empty entry, a path or a trailing slash, a user name, a port
  // outside 1-65535 or the scheme's default port (browsers leave it out).
  // On such an entry returns none and says which one and why in `error`.
  static std::optional<OriginAllowList> Parse(std::string_view listed, std::string* error);

  // Scheme and host compare case-insensitively (a browser sends them in
  // lower case anyway), the port exactly.
  bool Allows(std::string_view origin) const;

  // The entries with scheme and host in lower case.
  const std::vector<std::string>& origins() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_ORIGIN_ALLOW_LIST_H_
