#ifndef GATEWAY_PEER_TESTING_CONNECTIVITY_CHECK_H_
#define GATEWAY_PEER_TESTING_CONNECTIVITY_CHECK_H_

#include <cstdint>
#include <string>

#include "api/transport/stun.h"

namespace peergate {

// A connectivity check as a browser sends it: a STUN message of `type`
// with `username`, signed by `password`, with a fingerprint.
std::string ConnectivityCheck(const std::string& username, const std::string& password,
                              uint16_t type = cricket::STUN_BINDING_REQUEST);

}  // namespace peergate

#endif  // GATEWAY_PEER_TESTING_CONNECTIVITY_CHECK_H_
