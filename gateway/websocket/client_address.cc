#include "gateway/websocket/client_address.h"

#include <libwebsockets.h>

#include <unordered_map>
#include <utility>

namespace peergate {
namespace {

// By descriptor. A descriptor is accepted again only after its connection
// closed, so the entries are at most the descriptors the process may have.
std::unordered_map<int, std::string>& Addresses() {
  static std::unordered_map<int, std::string> addresses;
  return addresses;
}

}  // namespace

void RememberClientAddress(int fd, std::string address) {
  if (fd < 0) {
    return;
  }
  Addresses()[fd] = std::move(address);
}

std::string ClientAddressOfSocket(int fd) {
  const auto found = Addresses().find(fd);
  if (found == Addresses().end() || found->second.empty()) {
    return "?";
  }
  return found->second;
}

std::string ClientAddress(lws* wsi) {
  if (wsi == nullptr) {
    return "?";
  }
  return ClientAddressOfSocket(lws_get_socket_fd(wsi));
}

}  // namespace peergate
