/*
 * Formats the counters as one line of name and value pairs, in a fixed order and without a
 * newline.
 */
#include "tools/devicesim/link_counters.h"

namespace peergate {

std::string FormatLinkCounters(const LinkCounters& c) {
  return "received " + std::to_string(c.received) + " bad " + std::to_string(c.bad) + " dropped " +
         std::to_string(c.dropped) + " sent " + std::to_string(c.sent) + " lost " +
         std::to_string(c.lost) + " delayed " + std::to_string(c.delayed);
}

}  // namespace peergate
