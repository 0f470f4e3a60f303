/*
 * Turns a comma-separated setting into a list of origins in one canonical spelling, and tests an
 * incoming origin by bringing it to the same spelling and looking for an equal string. Canonical
 * does the work for both sides, so a form that is refused in the setting is refused from a browser
 * too. Parsing is all or nothing: the first bad entry ends it with an error and no list.
 */
#include "gateway/signalling/origin_allow_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

// A text of blanks only gives an empty view, which Parse reports as an empty entry.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsSchemeChar(char c) {
  // The cast matters: a plain char may be negative for bytes above 127, and std::isalnum is
  // undefined for such values.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered;
}

// The origin in the form it is compared in (scheme and host lowered), or
// none with the reason it could never be sent by a browser.
std::optional<std::string> Canonical(std::string_view origin, std::string* reason) {
  // The conditions run in order, so origin[0] is read only when a scheme of at least one character
  // comes before "://". "null" and "a.example" stop here.
  const size_t separator = origin.find("://");
  if (separator == std::string_view::npos || separator == 0 ||
      !std::isalpha(static_cast<unsigned char>(origin[0])) ||
      !std::all_of(origin.begin(), origin.begin() + separator, IsSchemeChar)) {
    *reason = "not scheme://host[:port]";
    return std::nullopt;
  }
  const std::string scheme = Lowered(origin.substr(0, separator));
  std::string_view rest = origin.substr(separator + 3);
  if (rest.find_first_of("/?#") != std::string_view::npos) {
    *reason = "an origin has no path, query or trailing slash";
    return std::nullopt;
  }
  if (rest.find('@') != std::string_view::npos) {
    *reason = "an origin has no user name";
    return std::nullopt;
  }
  // An IPv6 host is bracketed: its colons are not the port's.
  size_t host_end = rest.size();
  // For "[::1]:8443" the host ends after the bracket, at 5, and ":8443" is left as the port.
  // Searching for the first colon would cut the host at 1.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    host_end = close == std::string_view::npos ? std::string_view::npos : close + 1;
  } else {
    host_end = rest.find(':');
    if (host_end == std::string_view::npos) {
      host_end = rest.size();
    }
  }
  if (host_end == std::string_view::npos || host_end == 0) {
    *reason = "no host";
    return std::nullopt;
  }
  const std::string_view host = rest.substr(0, host_end);
  // A bracketed host is exempt, since its brackets and colons would fail IsHostChar.
  if (host.front() != '[' && !std::all_of(host.begin(), host.end(), IsHostChar)) {
    *reason = "the host holds characters a host name cannot";
    return std::nullopt;
  }
  std::string canonical = scheme + "://" + Lowered(host);
  const std::string_view port = rest.substr(host_end);
  if (port.empty()) {
    return canonical;
  }
  // Leading zeros are refused, which also rules out port 0, so a port has just one spelling and
  // can be compared as text. Anything but a colon after the host, such as "[::1]x", is refused
  // here as well.
  const std::string_view digits = port.substr(1);
  uint64_t port_number = 0;
  if (port.front() != ':' || (!digits.empty() && digits.front() == '0') ||
      !ParseDecimal(digits, 65535, &port_number)) {
    *reason = "the port must be a number from 1 to 65535";
    return std::nullopt;
  }
  if ((scheme == "https" && digits == "443") || (scheme == "http" && digits == "80")) {
    *reason = "browsers leave the scheme's default port out of an origin";
    return std::nullopt;
  }
  return canonical + std::string(port);
}

}  // namespace

std::optional<OriginAllowList> OriginAllowList::Parse(std::string_view listed, std::string* error) {
  // Without a place for the reason nothing is parsed, even if the list is good.
  if (error == nullptr) {
    return std::nullopt;
  }
  OriginAllowList list;
  while (true) {
    const size_t comma = listed.find(',');
    const std::string_view entry = TrimBlanks(listed.substr(0, comma));
    // Stands for an empty entry, for which Canonical is not called; otherwise Canonical overwrites
    // it when it refuses.
    std::string reason = "an empty entry";
    const std::optional<std::string> canonical =
        entry.empty() ? std::nullopt : Canonical(entry, &reason);
    if (!canonical) {
      *error = "PEERGATE_ALLOWED_ORIGINS: '" + std::string(entry) +
               "' can never match a browser's Origin header (" + reason +
               "); list origins as scheme://host[:port], comma-separated";
      return std::nullopt;
    }
    list.origins_.push_back(*canonical);
    if (comma == std::string_view::npos) {
      return list;
    }
    // After a trailing comma `listed` is now empty, and the next turn refuses it as an empty
    // entry. The list is returned only from the entry that has no comma after it.
    listed.remove_prefix(comma + 1);
  }
}

bool OriginAllowList::Allows(std::string_view origin) const {
  std::string unused;
  const std::optional<std::string> canonical = Canonical(origin, &unused);
  return canonical && std::find(origins_.begin(), origins_.end(), *canonical) != origins_.end();
}

}  // namespace peergate
