/*
 * Implements libsrtp's cipher and authentication interfaces on OpenSSL contexts and registers them
 * with the library. libsrtp reaches the functions through constant type tables: an allocator makes
 * an object with an unkeyed context, and the init function keys it. From then on a cipher only
 * takes a new IV before data runs through it, and a MAC is restarted, updated and finished,
 * without being keyed again. Each object owns its state and context until its dealloc function
 * frees them. The tables also carry the known answers that libsrtp tests a replacement against.
 */
#include "srtp_crypto/openssl_srtp_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <new>

namespace srtp_crypto {
namespace {

constexpr int kSaltBytes = 14;
constexpr int kBlockBytes = 16;
constexpr int kSha1Bytes = 20;
// Key and salt arrive as one buffer and are counted together: 30 bytes for AES-128, 46 for
// AES-256.
constexpr int kAes128KeyWithSalt = 16 + kSaltBytes;
constexpr int kAes256KeyWithSalt = 32 + kSaltBytes;

// AES counter mode as SRTP uses it (RFC 3711, 4.1.1): the block counter
// starts at the salt XOR the packet's IV, whose last two bytes are zero, and
// counts in those two bytes. OpenSSL's counter mode counts in all sixteen,
// which is the same for the up to 2^16 blocks SRTP allows.
struct CounterModeState {
  // Owned by this state; CounterModeDealloc frees it.
  EVP_CIPHER_CTX* context = nullptr;
  int key_bytes = 0;  // without the salt
  // Only the first 14 bytes hold salt. The last two stay zero, so the XOR in CounterModeSetIv
  // passes the IV's last two bytes through unchanged.
  uint8_t salt[kBlockBytes] = {};
};

// Shared by both key sizes. It leaves the type null for CounterModeAlloc128 or CounterModeAlloc256
// to fill in, and writes *cipher only on success.
srtp_err_status_t CounterModeAlloc(srtp_cipher_t** cipher, int key_len, int /*tag_len*/) {
  if (key_len != kAes128KeyWithSalt && key_len != kAes256KeyWithSalt) {
    return srtp_err_status_bad_param;
  }
  auto* state = new (std::nothrow) CounterModeState;
  auto* made = new (std::nothrow) srtp_cipher_t;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // All three allocations are tried before this one check. Each of the frees accepts null, so the
  // branch handles whichever of them failed.
  if (state == nullptr || made == nullptr || context == nullptr) {
    EVP_CIPHER_CTX_free(context);
    delete made;
    delete state;
    return srtp_err_status_alloc_fail;
  }
  state->context = context;
  // 30 - 14 = 16 or 46 - 14 = 32; CounterModeInit picks the AES variant by this and finds the salt
  // at this offset.
  state->key_bytes = key_len - kSaltBytes;
  made->state = state;
  made->key_len = key_len;
  made->algorithm = key_len == kAes128KeyWithSalt ? SRTP_AES_ICM_128 : SRTP_AES_ICM_256;
  made->type = nullptr;  // set below by the type that allocates
  *cipher = made;
  return srtp_err_status_ok;
}

// OpenSSL clears its own copy of the key when the context is freed, which leaves the salt as the
// copy to wipe here.
srtp_err_status_t CounterModeDealloc(srtp_cipher_t* cipher) {
  auto* state = static_cast<CounterModeState*>(cipher->state);
  EVP_CIPHER_CTX_free(state->context);
  // Key material: not left behind in freed memory.
  OPENSSL_cleanse(state->salt, sizeof(state->salt));
  delete state;
  delete cipher;
  return srtp_err_status_ok;
}

// Expects the AES key with the salt directly behind it, as long as the key_len given at
// allocation.
srtp_err_status_t CounterModeInit(void* state_pointer, const uint8_t* key) {
  auto* state = static_cast<CounterModeState*>(state_pointer);
  const EVP_CIPHER* cipher = state->key_bytes == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
  std::memset(state->salt, 0, sizeof(state->salt));
  std::memcpy(state->salt, key + state->key_bytes, kSaltBytes);
  // Sets up the key schedule, the costly part, once per key. The padded salt serves as the counter
  // until CounterModeSetIv replaces it, which equals an IV of zero.
  return EVP_EncryptInit_ex2(state->context, cipher, key, state->salt, nullptr) == 1
             ? srtp_err_status_ok
             : srtp_err_status_init_fail;
}

// The direction does not matter, since counter mode runs AES forwards for both.
srtp_err_status_t CounterModeSetIv(void* state_pointer, uint8_t* iv,
                                   srtp_cipher_direction_t /*direction*/) {
  auto* state = static_cast<CounterModeState*>(state_pointer);
  uint8_t counter[kBlockBytes];
  for (int i = 0; i < kBlockBytes; ++i) {
    // In the AES-256 test below, byte 0 is 0xf0 ^ 0 = 0xf0 and byte 14 is 0 ^ 0xfe = 0xfe, so the
    // counter reads f0, f1, and so on to ff.
    counter[i] = state->salt[i] ^ iv[i];
  }
  // A null cipher and key keep the key schedule and replace only the counter. What was left of a
  // partly used key stream block is dropped as well.
  return EVP_EncryptInit_ex2(state->context, nullptr, nullptr, counter, nullptr) == 1
             ? srtp_err_status_ok
             : srtp_err_status_cipher_fail;
}

// Encrypting and decrypting are the same XOR with the key stream, which runs
// on from one call to the next until the IV is set again.
srtp_err_status_t CounterModeEncrypt(void* state_pointer, uint8_t* buffer, unsigned int* length) {
  auto* state = static_cast<CounterModeState*>(state_pointer);
  // The limit is 65535 * 16 = 1048560 bytes, which also keeps the cast to int below from
  // overflowing.
  if (*length > 0xffffu * kBlockBytes) {
    return srtp_err_status_terminus;
  }
  int written = 0;
  // Works in place. A stream mode gives out as many bytes as it takes in, so *length stays as it
  // is and no final call is needed. After 17 bytes, the next call goes on at the second byte of
  // the second block.
  return EVP_EncryptUpdate(state->context, buffer, &written, buffer, static_cast<int>(*length)) ==
                 1
             ? srtp_err_status_ok
             : srtp_err_status_cipher_fail;
}

// RFC 3711, B.2: the key stream's first two blocks for a zero IV.
const uint8_t kCounterModeKey[kAes128KeyWithSalt] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f,
    0x3c, 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
// Not const, because the set-IV function takes a pointer to mutable bytes.
uint8_t kCounterModeIv[kBlockBytes] = {};
// Encrypting zeros yields the key stream itself, so the expected output is the stream.
const uint8_t kCounterModePlain[32] = {};
const uint8_t kCounterModeStream[32] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab};
// The trailing zeros and nulls mean no associated data, no tag and no further test case.
const srtp_cipher_test_case_t kCounterModeTest = {
    kAes128KeyWithSalt, kCounterModeKey, kCounterModeIv, sizeof(kCounterModePlain), kCounterModePlain,
    sizeof(kCounterModeStream), kCounterModeStream, 0, nullptr, 0, nullptr};

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt), its first block: the salt is
// the initial counter's first 14 bytes, and the IV its last two.
const uint8_t kCounterMode256Key[kAes256KeyWithSalt] = {
    0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
    0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
uint8_t kCounterMode256Iv[kBlockBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfe, 0xff};
const uint8_t kCounterMode256Plain[kBlockBytes] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                                   0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
const uint8_t kCounterMode256Cipher[kBlockBytes] = {0x60, 0x1e, 0xc3, 0x13, 0x77, 0x57, 0x89, 0xa5,
                                                    0xb7, 0xa7, 0xf5, 0x04, 0xbb, 0xf3, 0xd2, 0x28};
const srtp_cipher_test_case_t kCounterMode256Test = {
    kAes256KeyWithSalt, kCounterMode256Key, kCounterMode256Iv, sizeof(kCounterMode256Plain),
    kCounterMode256Plain, sizeof(kCounterMode256Cipher), kCounterMode256Cipher, 0, nullptr, 0,
    nullptr};

// One per id, as libsrtp keeps one type per id.
srtp_err_status_t CounterModeAlloc128(srtp_cipher_t** cipher, int key_len, int tag_len);
srtp_err_status_t CounterModeAlloc256(srtp_cipher_t** cipher, int key_len, int tag_len);

// Table and allocator refer to each other, hence the declarations above. Encrypt and decrypt share
// one function; the null slots are for associated data and the tag, which counter mode does not
// have.
const srtp_cipher_type_t kCounterMode128 = {
    CounterModeAlloc128, CounterModeDealloc, CounterModeInit,   nullptr,
    CounterModeEncrypt,  CounterModeEncrypt, CounterModeSetIv,  nullptr,
    "AES-128 counter mode (OpenSSL)", &kCounterModeTest, SRTP_AES_ICM_128};
const srtp_cipher_type_t kCounterMode256 = {
    CounterModeAlloc256, CounterModeDealloc, CounterModeInit,   nullptr,
    CounterModeEncrypt,  CounterModeEncrypt, CounterModeSetIv,  nullptr,
    "AES-256 counter mode (OpenSSL)", &kCounterMode256Test, SRTP_AES_ICM_256};

srtp_err_status_t CounterModeAlloc128(srtp_cipher_t** cipher, int key_len, int tag_len) {
  const srtp_err_status_t status = CounterModeAlloc(cipher, key_len, tag_len);
  // On failure *cipher was never written, so the status has to be checked before it is followed.
  // libsrtp makes its later calls on the cipher through this type.
  if (status == srtp_err_status_ok) (*cipher)->type = &kCounterMode128;
  return status;
}

srtp_err_status_t CounterModeAlloc256(srtp_cipher_t** cipher, int key_len, int tag_len) {
  const srtp_err_status_t status = CounterModeAlloc(cipher, key_len, tag_len);
  if (status == srtp_err_status_ok) (*cipher)->type = &kCounterMode256;
  return status;
}

// HMAC-SHA1 on a MAC context keyed once: each packet restarts it from the
// key's state.
struct HmacState {
  EVP_MAC_CTX* context = nullptr;
};

// Fetched once, on the first call, since a fetch is a costly lookup. A failed fetch is kept too:
// HmacAlloc then refuses every request.
EVP_MAC* Hmac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  return mac;
}

srtp_err_status_t HmacAlloc(srtp_auth_t** auth, int key_len, int out_len);
srtp_err_status_t HmacDealloc(srtp_auth_t* auth);
srtp_err_status_t HmacInit(void* state_pointer, const uint8_t* key, int key_len);
srtp_err_status_t HmacStart(void* state_pointer);
srtp_err_status_t HmacUpdate(void* state_pointer, const uint8_t* message, int length);
srtp_err_status_t HmacCompute(void* state_pointer, const uint8_t* message, int length,
                              int tag_len, uint8_t* tag);

// RFC 2202, test case 1.
const uint8_t kHmacKey[kSha1Bytes] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                      0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                      0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t kHmacData[] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
const uint8_t kHmacTag[kSha1Bytes] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72,
                                      0x64, 0xe2, 0x8b, 0xc0, 0xb6, 0xfb, 0x37,
                                      0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kHmacTest = {sizeof(kHmacKey),  kHmacKey, sizeof(kHmacData),
                                         kHmacData,         sizeof(kHmacTag), kHmacTag,
                                         nullptr};

// The slots run compute, update, start, which is not the order a message uses: start, any updates,
// compute.
const srtp_auth_type_t kHmacSha1Type = {HmacAlloc,  HmacDealloc, HmacInit,
                                        HmacCompute, HmacUpdate, HmacStart,
                                        "HMAC-SHA1 (OpenSSL)", &kHmacTest, SRTP_HMAC_SHA1};

// Keys and tags may be up to 20 bytes, SHA-1's digest size. A missing HMAC implementation is also
// reported as a bad parameter.
srtp_err_status_t HmacAlloc(srtp_auth_t** auth, int key_len, int out_len) {
  if (key_len < 0 || key_len > kSha1Bytes || out_len < 0 || out_len > kSha1Bytes ||
      Hmac() == nullptr) {
    return srtp_err_status_bad_param;
  }
  auto* state = new (std::nothrow) HmacState;
  auto* made = new (std::nothrow) srtp_auth_t;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(Hmac());
  if (state == nullptr || made == nullptr || context == nullptr) {
    EVP_MAC_CTX_free(context);
    delete made;
    delete state;
    return srtp_err_status_alloc_fail;
  }
  state->context = context;
  made->type = &kHmacSha1Type;
  made->state = state;
  made->out_len = out_len;
  made->key_len = key_len;
  // HMAC needs no key stream set aside for it ahead of the payload's.
  made->prefix_len = 0;
  *auth = made;
  return srtp_err_status_ok;
}

// HmacState holds no copy of the key, only the context that does, so there is nothing more to wipe
// here.
srtp_err_status_t HmacDealloc(srtp_auth_t* auth) {
  auto* state = static_cast<HmacState*>(auth->state);
  EVP_MAC_CTX_free(state->context);
  delete state;
  delete auth;
  return srtp_err_status_ok;
}

srtp_err_status_t HmacInit(void* state_pointer, const uint8_t* key, int key_len) {
  auto* state = static_cast<HmacState*>(state_pointer);
  // A mutable array, because the parameter constructor takes a non-const pointer; the length 0
  // below makes it measure the string.
  char digest[] = OSSL_DIGEST_NAME_SHA1;
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  // The key and digest set here stay in the context, and HmacStart relies on both.
  return EVP_MAC_init(state->context, key, static_cast<size_t>(key_len), parameters) == 1
             ? srtp_err_status_ok
             : srtp_err_status_init_fail;
}

// Has to run before each message, because the previous HmacCompute finished the context. The null
// key and parameters bring back the state HmacInit left, without processing the key again.
srtp_err_status_t HmacStart(void* state_pointer) {
  auto* state = static_cast<HmacState*>(state_pointer);
  return EVP_MAC_init(state->context, nullptr, 0, nullptr) == 1 ? srtp_err_status_ok
                                                                : srtp_err_status_auth_fail;
}

srtp_err_status_t HmacUpdate(void* state_pointer, const uint8_t* message, int length) {
  auto* state = static_cast<HmacState*>(state_pointer);
  return EVP_MAC_update(state->context, message, static_cast<size_t>(length)) == 1
             ? srtp_err_status_ok
             : srtp_err_status_auth_fail;
}

// Adds the last piece of the message to whatever HmacUpdate has already taken, then finishes the
// MAC.
srtp_err_status_t HmacCompute(void* state_pointer, const uint8_t* message, int length,
                              int tag_len, uint8_t* tag) {
  auto* state = static_cast<HmacState*>(state_pointer);
  if (tag_len < 0 || tag_len > kSha1Bytes) {
    return srtp_err_status_bad_param;
  }
  // The digest goes to a local buffer because OpenSSL writes all 20 bytes, while the caller's may
  // have room for tag_len only.
  uint8_t digest[kSha1Bytes];
  size_t digest_bytes = 0;
  if (EVP_MAC_update(state->context, message, static_cast<size_t>(length)) != 1 ||
      EVP_MAC_final(state->context, digest, &digest_bytes, sizeof(digest)) != 1 ||
      digest_bytes != kSha1Bytes) {
    return srtp_err_status_auth_fail;
  }
  // SRTP's shortened tags are the digest's leading bytes: 10 of the 20 for an 80-bit tag, 4 for a
  // 32-bit one.
  std::memcpy(tag, digest, static_cast<size_t>(tag_len));
  return srtp_err_status_ok;
}

}  // namespace

// The tables passed here must outlive libsrtp's use of them, as it keeps the pointers; being
// constants at namespace scope, they do.
bool UseOpenSslForSrtp() {
  const bool counter_128 = srtp_replace_cipher_type(&kCounterMode128, SRTP_AES_ICM_128) ==
                           srtp_err_status_ok;
  const bool counter_256 = srtp_replace_cipher_type(&kCounterMode256, SRTP_AES_ICM_256) ==
                           srtp_err_status_ok;
  const bool hmac = srtp_replace_auth_type(&kHmacSha1Type, SRTP_HMAC_SHA1) == srtp_err_status_ok;
  // The results are combined only now so that one refusal does not skip the other attempts. If
  // AES-128 is refused, AES-256 and HMAC may still be in place although this returns false.
  return counter_128 && counter_256 && hmac;
}

}  // namespace srtp_crypto
