/*
 * Reads the host setting into a list of servers and writes a server back as text. ParseDbHostList
 * cuts the text at commas, trims each piece and lets ParseEntry split host from port; one bad
 * entry rejects the whole list. DbEndpoints builds on that and returns at least one server
 * whatever the setting holds.
 */
#include "gateway/store/db_endpoints.h"

#include <cstdint>

#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

constexpr uint64_t kHighestPort = 65535;

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParsePort(std::string_view text, unsigned int* port) {
  uint64_t value = 0;
  // ParseDecimal is given only the upper bound, so zero has to be refused here.
  if (!ParseDecimal(text, kHighestPort, &value) || value == 0) {
    return false;
  }
  *port = static_cast<unsigned int>(value);
  return true;
}

std::optional<DbEndpoint> ParseEntry(std::string_view entry, unsigned int default_port) {
  DbEndpoint endpoint{std::string(), default_port};
  std::string_view after_host;
  if (entry.starts_with('[')) {
    const size_t close = entry.find(']');
    // A close at 1 is "[]", brackets with no address between them.
    if (close == std::string_view::npos || close == 1) {
      return std::nullopt;
    }
    endpoint.host = entry.substr(1, close - 1);
    after_host = entry.substr(close + 1);
    if (!after_host.empty() && !after_host.starts_with(':')) {
      return std::nullopt;
    }
  } else if (const size_t colon = entry.find(':');
             colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    // Exactly one colon sets off a port. With two or more the text is taken as a bare IPv6
    // address, so "fd00::1" goes whole to the branch below and keeps the default port.
    endpoint.host = entry.substr(0, colon);
    after_host = entry.substr(colon);
  } else {
    endpoint.host = entry;  // a name, an IPv4 address, or a bare IPv6 address
  }
  if (endpoint.host.empty() || endpoint.host.find_first_of(" \t[]") != std::string::npos) {
    return std::nullopt;
  }
  // after_host still begins with its colon, which substr(1) drops: "db1:3307" hands "3307" to
  // ParsePort.
  if (!after_host.empty() && !ParsePort(after_host.substr(1), &endpoint.port)) {
    return std::nullopt;
  }
  return endpoint;
}

}  // namespace

std::optional<std::vector<DbEndpoint>> ParseDbHostList(std::string_view text,
                                                       unsigned int default_port) {
  std::vector<DbEndpoint> endpoints;
  while (true) {
    const size_t comma = text.find(',');
    const std::optional<DbEndpoint> endpoint =
        ParseEntry(Trimmed(text.substr(0, comma)), default_port);
    if (!endpoint) {
      return std::nullopt;
    }
    endpoints.push_back(*endpoint);
    if (comma == std::string_view::npos) {
      return endpoints;
    }
    // After a trailing comma the text left is empty, and the next round refuses it as an empty
    // entry.
    text.remove_prefix(comma + 1);
  }
}

std::vector<DbEndpoint> DbEndpoints(const DbSettings& settings) {
  if (!settings.host) {
    return {DbEndpoint{std::string(), settings.port}};
  }
  if (auto endpoints = ParseDbHostList(*settings.host, settings.port)) {
    return *endpoints;
  }
  return {DbEndpoint{*settings.host, settings.port}};
}

std::string DescribeDbEndpoint(const DbEndpoint& endpoint, const DbSettings& settings) {
  if (endpoint.host.empty()) {
    return "the socket " + settings.socket;
  }
  // Without brackets the port would run into the address: fd00::2 with 3307 has to print as
  // "[fd00::2]:3307".
  const bool bare_v6 = endpoint.host.find(':') != std::string::npos;
  return (bare_v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
         std::to_string(endpoint.port);
}

}  // namespace peergate
