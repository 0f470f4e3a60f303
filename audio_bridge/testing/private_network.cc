/*
 * Gives the calling thread its own network namespace and switches one extra loopback address on
 * and off there. The constructor saves the old namespace, enters a new one and raises loopback,
 * and the destructor uses the saved descriptor to return. Interface changes go through ioctl calls
 * on short-lived sockets.
 */
#include "audio_bridge/testing/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace webrtc {
namespace {

// The address lives under its own label, so that taking the label down
// removes the address (and its routes) without touching 127.0.0.1.
constexpr char kLoopback[] = "lo";
constexpr char kDeviceLabel[] = "lo:1";

ifreq RequestFor(const char* interface_name) {
  ifreq request = {};
  // The zeroed struct and the limit of IFNAMSIZ - 1 keep the name terminated, even if it is cut.
  std::strncpy(request.ifr_name, interface_name, IFNAMSIZ - 1);
  return request;
}

bool SetUp(int control, const char* interface_name, bool up) {
  ifreq request = RequestFor(interface_name);
  // The current flags are read first so that only IFF_UP changes.
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
    return false;
  }
  request.ifr_flags =
      static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
  return ioctl(control, SIOCSIFFLAGS, &request) == 0;
}

bool AddAddress(int control, const char* interface_name, const char* address) {
  ifreq request = RequestFor(interface_name);
  sockaddr_in ipv4 = {};
  ipv4.sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &ipv4.sin_addr) != 1) {
    return false;
  }
  std::memcpy(&request.ifr_addr, &ipv4, sizeof(ipv4));
  return ioctl(control, SIOCSIFADDR, &request) == 0;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  // Network namespaces belong to threads, hence thread-self. It must be opened before unshare,
  // after which the path would name the new namespace.
  original_namespace_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_namespace_ < 0 || unshare(CLONE_NEWNET) != 0) {
    return;
  }
  entered_ = true;
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // A new namespace starts with its loopback interface down.
  if (control < 0 || !SetUp(control, kLoopback, true)) {
    entered_ = false;
  }
  if (control >= 0) {
    close(control);
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (original_namespace_ >= 0) {
    // Depends on the descriptor, not on entered_, so the thread also returns when raising loopback
    // failed.
    setns(original_namespace_, CLONE_NEWNET);
    close(original_namespace_);
  }
}

bool PrivateNetwork::SetDeviceAddressPresent(bool present) {
  if (!entered_) {
    return false;
  }
  // The socket acts on the namespace of the thread that creates it, so call this from a thread
  // inside the private one.
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) {
    return false;
  }
  const bool done = present ? AddAddress(control, kDeviceLabel, kDeviceAddress)
                            : SetUp(control, kDeviceLabel, false);
  close(control);
  return done;
}

}  // namespace webrtc
