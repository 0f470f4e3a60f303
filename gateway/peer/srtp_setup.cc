/*
 * Runs the libsrtp setup behind a function-local static, whose initialisation C++ makes
 * thread-safe, so a failure is kept too and not retried.
 */
#include "gateway/peer/srtp_setup.h"

#include <srtp2/srtp.h>

#include "gateway/logging/log_lines.h"
#include "pc/srtp_session.h"
#include "rtc_base/logging.h"
#include "srtp_crypto/openssl_srtp_crypto.h"

namespace peergate {
namespace {

bool SetUpSrtpNow() {
  cricket::ProhibitLibsrtpInitialization();
  if (srtp_init() != srtp_err_status_ok) {
    RTC_LOG(LS_ERROR) << kSrtpInitFailed;
    return false;
  }
  // Not fatal: libsrtp has started by now, so the result stays true.
  if (!srtp_crypto::UseOpenSslForSrtp()) {
    RTC_LOG(LS_WARNING) << kSrtpOwnCiphers;
  }
  return true;
}

}  // namespace

bool SetUpSrtp() {
  static const bool ready = SetUpSrtpNow();
  return ready;
}

}  // namespace peergate
