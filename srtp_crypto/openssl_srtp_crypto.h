#ifndef SRTP_CRYPTO_OPENSSL_SRTP_CRYPTO_H_
#define SRTP_CRYPTO_OPENSSL_SRTP_CRYPTO_H_

namespace srtp_crypto {

// Puts OpenSSL under libsrtp's AES counter mode (128 and 256-bit keys, with
// the 14-byte SRTP salt) and HMAC-SHA1, in place of the system library's own
// (Debian builds libsrtp2 on NSS, which makes and frees a PKCS #11 context
// for every packet in each of them: its slot and session lookups, locks and
// hash tables, cold again at each packet of a call). Every packet of the
// AES_CM_128_HMAC_SHA1_80 and _32 suites, the ones browsers pick, and every
// key derivation then runs on an OpenSSL context that lives as long as its
// key. The bytes on the wire are the same.
//
// libsrtp checks each replacement against its own known-answer tests and
// those of the one it replaces, and a random round trip; a replacement that
// fails is not taken and the library's own stays. Returns whether all were
// taken. Call with libsrtp initialised (srtp_init, which may run only once),
// before the sessions that should use them, on one thread; calling again
// changes nothing. A libsrtp shut down and initialised again has its own
// implementations back.
bool UseOpenSslForSrtp();

}  // namespace srtp_crypto

#endif  // SRTP_CRYPTO_OPENSSL_SRTP_CRYPTO_H_
