#include "gateway/ice/ice_server_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "gateway/logging/peer_text.h"
#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

// RFC 1035: a name is at most 253 bytes in its text form, a label 63.
constexpr size_t kMaxHostBytes = 253;
constexpr size_t kMaxLabelBytes = 63;

bool IsLabel(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabelBytes && label.front() != '-' &&
         label.back() != '-' && std::all_of(label.begin(), label.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
         });
}

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}

// A DNS name or an IPv4 address. A name whose last label is a number is
// read as an IPv4 address (no top-level domain is one), so it has to be a
// valid one: 999.999.999.999 is neither.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostBytes) return false;
  const size_t last_dot = host.rfind('.');
  if (IsDigits(host.substr(last_dot == std::string_view::npos ? 0 : last_dot + 1))) {
    const std::string address(host);
    in_addr parsed;
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
  }
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    if (!IsLabel(host.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// What the resolver takes as an IPv4 address although it is not four
// decimal numbers from 0 to 255: 0x7f000001, 127.1, 0177.0.0.1 and
// 2130706433 are all 127.0.0.1 to it, and a check of the dotted form alone
// would let them by.
bool IsIpv4InAnotherForm(std::string_view host) {
  const std::string address(host);
  in_addr parsed;
  return inet_aton(address.c_str(), &parsed) != 0 &&
         inet_pton(AF_INET, address.c_str(), &parsed) != 1;
}

bool IsBracketedIpv6(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']' ||
      host.size() - 2 >= INET6_ADDRSTRLEN) {
    return false;
  }
  const std::string address(host.substr(1, host.size() - 2));
  in6_addr parsed;
  return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// "HOST[:PORT]" of a URL; the reason in `why` when it is not.
bool IsHostAndPort(std::string_view text, std::string* why) {
  const size_t host_end = text.starts_with('[') ? text.find(']') + 1 : text.find(':');
  const std::string_view host = text.substr(0, host_end);
  if (!host.starts_with('[') && IsIpv4InAnotherForm(host)) {
    *why = "an IPv4 address has to be four decimal numbers from 0 to 255 (without leading zeros)";
    return false;
  }
  if (host_end == 0 || !(host.starts_with('[') ? IsBracketedIpv6(host) : IsHostName(host))) {
    *why = "no host name, IPv4 address or [IPv6 address]";
    return false;
  }
  if (host_end == std::string_view::npos || host_end == text.size()) return true;
  if (text[host_end] != ':') {
    *why = "the host is not followed by :PORT";
    return false;
  }
  uint64_t port = 0;
  if (!ParseDecimal(text.substr(host_end + 1), 65535, &port, LeadingZeros::kRefused) ||
      port == 0) {
    *why = "the port is not a number from 1 to 65535 (without leading zeros)";
    return false;
  }
  return true;
}

// The URL as an error may quote it: without what comes before an '@' (a
// password, as likely as not), made safe for one line.
std::string QuotedUrl(std::string_view scheme, std::string_view url) {
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos) return PeerText(url);
  return PeerText(std::string(scheme) + ":...@" + std::string(url.substr(at + 1)));
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

}  // namespace

std::optional<IceServerList> IceServerList::Parse(std::string_view listed, std::string* error) {
  IceServerList list;
  size_t start = 0;
  while ((start = listed.find_first_not_of(" \t,", start)) != std::string_view::npos) {
    const size_t end = std::min(listed.find_first_of(" \t,", start), listed.size());
    const std::string_view url = listed.substr(start, end - start);
    start = end;
    const size_t colon = url.find(':');
    const std::string scheme = Lowered(url.substr(0, colon));
    std::string_view rest = colon == std::string_view::npos ? "" : url.substr(colon + 1);
    std::string why;
    if (scheme != "stun" && scheme != "turn" && scheme != "turns") {
      why = "not a stun:, turn: or turns: URL";
    } else if (rest.find('@') != std::string_view::npos) {
      why = "credentials do not go in the URL: set PEERGATE_TURN_USERNAME and "
            "PEERGATE_TURN_PASSWORD_FILE, or PEERGATE_TURN_SECRET_FILE";
    } else {
      const size_t query = rest.find('?');
      const std::string transport =
          query == std::string_view::npos ? "" : Lowered(rest.substr(query + 1));
      rest = rest.substr(0, query);
      if (IsHostAndPort(rest, &why) && query != std::string_view::npos) {
        if (scheme == "stun") {
          why = "a stun: URL takes no ?transport=";
        } else if (transport != "transport=tcp" &&
                   (transport != "transport=udp" || scheme == "turns")) {
          why = scheme == "turns" ? "a turns: URL takes ?transport=tcp only"
                                  : "?transport= takes udp or tcp";
        }
      }
    }
    if (!why.empty()) {
      *error = "PEERGATE_ICE_SERVERS: '" + QuotedUrl(scheme, url) + "': " + why;
      return std::nullopt;
    }
    (scheme == "stun" ? list.stun_urls_ : list.turn_urls_)
        .push_back(scheme + std::string(url.substr(colon)));
  }
  if (list.stun_urls_.size() + list.turn_urls_.size() > kMaxServers) {
    *error = "PEERGATE_ICE_SERVERS names more than " + std::to_string(kMaxServers) + " servers";
    return std::nullopt;
  }
  return list;
}

}  // namespace peergate
