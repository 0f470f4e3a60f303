#ifndef GATEWAY_PEER_SRTP_SETUP_H_
#define GATEWAY_PEER_SRTP_SETUP_H_

namespace peergate {

// Sets libsrtp up, once for the process, with OpenSSL under the ciphers
// that browsers' suites use (srtp_crypto/openssl_srtp_crypto.h); the media
// library is told to leave its initialisation alone, so it neither
// initialises it again (which would fail) nor shuts it down with its last
// session (which would bring its own ciphers back). Debian's libsrtp starts
// NSS in its initialisation, some 15 ms: the call loop does it once 'ready'
// is on its way to the row, before it serves anything, so that it is done
// before the first session and the first SRTP stream, and costs neither the
// start nor an answer. False, with the error logged, when libsrtp cannot
// start: no call can carry media. Later calls return the first answer.
bool SetUpSrtp();

}  // namespace peergate

#endif  // GATEWAY_PEER_SRTP_SETUP_H_
