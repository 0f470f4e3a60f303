/*
 * Cuts a comma-separated setting into trimmed strings once, so that each later check is a plain
 * search through them.
 */
#include "gateway/origin_allow_list.h"

#include <algorithm>

namespace peergate {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  // Cannot be npos, because a non-blank was found above, so the view holds at least one character.
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

OriginAllowList OriginAllowList::Parse(std::string_view listed) {
  OriginAllowList list;
  while (true) {
    const size_t comma = listed.find(',');
    const std::string_view entry = TrimBlanks(listed.substr(0, comma));
    if (!entry.empty()) {
      list.origins_.emplace_back(entry);
    }
    if (comma == std::string_view::npos) {
      return list;
    }
    // After a trailing comma the rest is empty, and one more pass ends the loop.
    listed.remove_prefix(comma + 1);
  }
}

bool OriginAllowList::Allows(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace peergate
