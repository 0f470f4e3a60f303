/*
 * Builds the bytes of a signed STUN message, with a new random transaction ID on each call.
 */
#include "gateway/peer/testing/connectivity_check.h"

#include <memory>

#include "rtc_base/byte_buffer.h"
#include "rtc_base/helpers.h"

namespace peergate {

std::string ConnectivityCheck(const std::string& username, const std::string& password,
                              uint16_t type) {
  cricket::StunMessage message(type, rtc::CreateRandomString(cricket::kStunTransactionIdLength));
  message.AddAttribute(
      std::make_unique<cricket::StunByteStringAttribute>(cricket::STUN_ATTR_USERNAME, username));
  // Integrity goes before the fingerprint: it covers the attributes added so far, and STUN wants
  // FINGERPRINT last.
  message.AddMessageIntegrity(password);
  message.AddFingerprint();
  rtc::ByteBufferWriter buffer;
  message.Write(&buffer);
  return std::string(buffer.Data(), buffer.Length());
}

}  // namespace peergate
