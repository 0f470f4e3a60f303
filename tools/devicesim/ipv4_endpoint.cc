/*
 * Converts between text, Ipv4Endpoint and sockaddr_in. ParseIpv4Endpoint splits the text and
 * leaves the halves to the address and port parsers, which write the error message. Addresses stay
 * in network byte order throughout, while ports are in host order until ToSockaddr converts them.
 */
#include "tools/devicesim/ipv4_endpoint.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>

namespace peergate {

int ParseIpv4Address(const std::string& text, in_addr* address, std::string* error) {
  if (address == nullptr || error == nullptr) return -1;
  if (inet_pton(AF_INET, text.c_str(), address) != 1) {
    *error = "'" + text + "' is not an IPv4 address (expected dotted decimal, e.g. 127.0.0.1)";
    return -1;
  }
  return 0;
}

// strtol would skip a leading space and take a sign, so these are turned into -1 up front; end
// then stays null.
int ParseUdpPort(const std::string& text, uint16_t* port, std::string* error) {
  if (port == nullptr || error == nullptr) return -1;
  char* end = nullptr;
  errno = 0;
  long value = text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' '
                   ? -1
                   : std::strtol(text.c_str(), &end, 10);
  if (value < 1 || value > 65535 || errno != 0 || end == nullptr || *end != '\0') {
    *error = "'" + text + "' is not a UDP port (1 to 65535)";
    return -1;
  }
  *port = static_cast<uint16_t>(value);
  return 0;
}

int ParseIpv4Endpoint(const std::string& text, Ipv4Endpoint* endpoint, std::string* error) {
  if (endpoint == nullptr || error == nullptr) return -1;
  // The last colon is used, so '::1:5004' fails with '::1' named as the bad address.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    *error = "'" + text + "' is not IPV4:PORT (e.g. 127.0.0.1:5004)";
    return -1;
  }
  // Parsed into a local so that a bad port does not leave the caller with half an endpoint.
  Ipv4Endpoint parsed;
  if (ParseIpv4Address(text.substr(0, colon), &parsed.address, error) != 0 ||
      ParseUdpPort(text.substr(colon + 1), &parsed.port, error) != 0) {
    return -1;
  }
  *endpoint = parsed;
  return 0;
}

bool IsLoopbackAddress(in_addr address) {
  return (ntohl(address.s_addr) >> 24) == 127;
}

std::string FormatIpv4Address(in_addr address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::string FormatIpv4Endpoint(const Ipv4Endpoint& endpoint) {
  return FormatIpv4Address(endpoint.address) + ":" + std::to_string(endpoint.port);
}

sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = endpoint.address;
  sa.sin_port = htons(endpoint.port);
  return sa;
}

}  // namespace peergate
