// An IPv4 address and UDP port as the device link uses them. Parsing is
// strict (dotted decimal only, no host names) because a name that resolves
// to an IPv6 or an unexpected address would send audio somewhere else.
#ifndef TOOLS_DEVICESIM_IPV4_ENDPOINT_H_
#define TOOLS_DEVICESIM_IPV4_ENDPOINT_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace peergate {

struct Ipv4Endpoint {
  in_addr address{};  // network byte order
  uint16_t port = 0;  // host byte order
};

// Each returns 0, or -1 with a message for the user in *error.
int ParseIpv4Address(const std::string& text, in_addr* address, std::string* error);
int ParseUdpPort(const std::string& text, uint16_t* port, std::string* error);
// "a.b.c.d:port"
int ParseIpv4Endpoint(const std::string& text, Ipv4Endpoint* endpoint, std::string* error);

// 127.0.0.0/8, which the loopback interface carries whole.
bool IsLoopbackAddress(in_addr address);

std::string FormatIpv4Address(in_addr address);
std::string FormatIpv4Endpoint(const Ipv4Endpoint& endpoint);
sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint);

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_IPV4_ENDPOINT_H_
