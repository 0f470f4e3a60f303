#ifndef GATEWAY_ORIGIN_ALLOW_LIST_H_
#define GATEWAY_ORIGIN_ALLOW_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace peergate {

// The web origins whose pages may open the signalling websocket. Anyone who
// reaches the port could otherwise take over the call's signalling, since a
// newer connection becomes the one the answer and candidates go to.
class OriginAllowList {
 public:
  // `listed` is comma-separated ("https://a.example, https://b.example:8443");
  // blanks around entries and empty entries are dropped. A list without
  // entries allows nothing.
  static OriginAllowList Parse(std::string_view listed);

  // Byte-exact comparison: browsers send the origin in its serialised form,
  // scheme and host in lower case, no path and no trailing slash.
  bool Allows(std::string_view origin) const;

  const std::vector<std::string>& origins() const { return origins_; }

 private:
  std::vector<std::string> origins_;
};

}  // namespace peergate

#endif  // GATEWAY_ORIGIN_ALLOW_LIST_H_
