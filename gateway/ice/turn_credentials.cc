/*
 * Writes the username first, since the password is computed from its exact bytes and the secret.
 */
#include "gateway/ice/turn_credentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace peergate {

TurnCredentials TimeLimitedTurnCredentials(std::string_view secret, uint32_t call_id,
                                           int64_t expiry) {
  TurnCredentials credentials;
  credentials.username = std::to_string(expiry) + ":" + std::to_string(call_id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(credentials.username.data()),
       credentials.username.size(), digest, &digest_length);
  // Base64 gives four characters for every three bytes begun: the 20 bytes of a SHA-1 digest make
  // 4 * (22 / 3) = 28. EVP_EncodeBlock also writes a closing zero, which lands on the string's own
  // terminator.
  credentials.password.resize(4 * ((digest_length + 2) / 3));
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(credentials.password.data()),
                                      digest, static_cast<int>(digest_length));
  credentials.password.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return credentials;
}

}  // namespace peergate
