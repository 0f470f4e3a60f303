/*
 * Wraps libsrtp so that one object protects or unprotects one stream. Create sets the library up
 * on first use, builds a policy for a single SSRC and hands over the session, on which Protect and
 * Unprotect rework packets in place.
 */
#include "bench/bare_call/srtp_session.h"

#include <cstring>
#include <mutex>

#include "srtp_crypto/openssl_srtp_crypto.h"

namespace bare_call {

int ParseSrtpSuite(const std::string& name, SrtpSuite* suite) {
  if (suite == nullptr) {
    return -1;
  }
  if (name == "none") {
    *suite = SrtpSuite::kNone;
  } else if (name == "aes-cm") {
    *suite = SrtpSuite::kAesCm128HmacSha1_80;
  } else if (name == "aes-gcm") {
    *suite = SrtpSuite::kAeadAes128Gcm;
  } else {
    return -1;
  }
  return 0;
}

int SrtpSession::Create(SrtpSuite suite, uint32_t ssrc, const uint8_t* key,
                        std::unique_ptr<SrtpSession>* session) {
  if (key == nullptr || session == nullptr || suite == SrtpSuite::kNone) {
    return -1;
  }
  // The result is kept for the whole process: after a failed set-up, each later Create returns -1
  // without another try.
  static std::once_flag initialised;
  static srtp_err_status_t init_status = srtp_err_status_ok;
  // With OpenSSL under the ciphers, as the gateway runs libsrtp.
  std::call_once(initialised, [] {
    init_status = srtp_init();
    if (init_status == srtp_err_status_ok && !srtp_crypto::UseOpenSslForSrtp()) {
      init_status = srtp_err_status_init_fail;
    }
  });
  if (init_status != srtp_err_status_ok) {
    return -1;
  }
  srtp_policy_t policy;
  // Zeroing leaves policy.next null, which ends libsrtp's list of streams after this one.
  std::memset(&policy, 0, sizeof policy);
  if (suite == SrtpSuite::kAesCm128HmacSha1_80) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  } else {
    // Key and salt take 28 bytes here (16 + 12) and 30 in the branch above (16 + 14), both within
    // the 32 supplied.
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
  }
  policy.ssrc.type = ssrc_specific;
  policy.ssrc.value = ssrc;
  policy.key = const_cast<uint8_t*>(key);
  // The replay window that WebRTC stacks use.
  policy.window_size = 1024;
  srtp_t created = nullptr;
  if (srtp_create(&created, &policy) != srtp_err_status_ok) {
    return -1;
  }
  session->reset(new SrtpSession(created));
  return 0;
}

SrtpSession::~SrtpSession() {
  srtp_dealloc(session_);
}

int SrtpSession::Protect(uint8_t* packet, int* length) {
  if (packet == nullptr || length == nullptr) {
    return -1;
  }
  return srtp_protect(session_, packet, length) == srtp_err_status_ok ? 0 : -1;
}

int SrtpSession::Unprotect(uint8_t* packet, int* length) {
  if (packet == nullptr || length == nullptr) {
    return -1;
  }
  // Replayed packets, those too old for the window and those with another SSRC give -1 too.
  return srtp_unprotect(session_, packet, length) == srtp_err_status_ok ? 0 : -1;
}

}  // namespace bare_call
