// One direction of SRTP for one stream, through libsrtp2: protect on the way
// out, unprotect on the way in. RTCP is not carried (a benchmark of the media
// path; a call's RTCP is a few packets a second).
#ifndef BENCH_BARE_CALL_SRTP_SESSION_H_
#define BENCH_BARE_CALL_SRTP_SESSION_H_

#include <srtp2/srtp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bare_call {

enum class SrtpSuite { kNone, kAesCm128HmacSha1_80, kAeadAes128Gcm };

// "none", "aes-cm" or "aes-gcm". Returns 0 and sets *suite, or -1.
int ParseSrtpSuite(const std::string& name, SrtpSuite* suite);

// What protecting may add to a packet.
inline constexpr size_t kSrtpMaxTrailerBytes = SRTP_MAX_TRAILER_LEN;

class SrtpSession {
 public:
  // key: at least 32 bytes, of which the suite takes its key and salt.
  // Returns 0 and sets *session, or -1 (also for SrtpSuite::kNone, which
  // needs no session).
  static int Create(SrtpSuite suite, uint32_t ssrc, const uint8_t* key,
                    std::unique_ptr<SrtpSession>* session);
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // packet: *length bytes of RTP with room for kSrtpMaxTrailerBytes more.
  // Returns 0 and updates *length, or -1.
  int Protect(uint8_t* packet, int* length);
  // packet: *length bytes of SRTP. Returns 0 and updates *length to the RTP
  // packet's, or -1 when it does not authenticate.
  int Unprotect(uint8_t* packet, int* length);

 private:
  explicit SrtpSession(srtp_t session) : session_(session) {}
  srtp_t session_;
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_SRTP_SESSION_H_
