#include "srtp_crypto/openssl_srtp_crypto.h"

#include <srtp2/srtp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace srtp_crypto {
namespace {

using Packet = std::vector<uint8_t>;

enum class Suite { kCm128Sha80, kCm128Sha32, kCm256Sha80 };

struct Stream {
  const char* name;
  Suite suite;
  bool rtcp;
};

const Stream kStreams[] = {
    {"AES_CM_128_HMAC_SHA1_80 RTP", Suite::kCm128Sha80, false},
    {"AES_CM_128_HMAC_SHA1_80 RTCP", Suite::kCm128Sha80, true},
    {"AES_CM_128_HMAC_SHA1_32 RTP", Suite::kCm128Sha32, false},
    {"AES_256_CM_HMAC_SHA1_80 RTP", Suite::kCm256Sha80, false},
};

void SetSuite(Suite suite, srtp_crypto_policy_t* policy) {
  switch (suite) {
    case Suite::kCm128Sha80:
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(policy);
      break;
    case Suite::kCm128Sha32:
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(policy);
      break;
    case Suite::kCm256Sha80:
      srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(policy);
      break;
  }
}

// A session with a fixed master key, for any SSRC in one direction.
srtp_t Session(Suite suite, bool outbound) {
  static uint8_t key[46];
  for (size_t i = 0; i < sizeof(key); ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  SetSuite(suite, &policy.rtp);
  SetSuite(suite, &policy.rtcp);
  policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = key;
  policy.window_size = 128;
  srtp_t session = nullptr;
  EXPECT_EQ(srtp_create(&session, &policy), srtp_err_status_ok);
  return session;
}

// Packets of the lengths that matter to a counter mode: no payload, less
// than a block, blocks and a part, a large one.
std::vector<Packet> Plain(bool rtcp) {
  std::vector<Packet> packets;
  const size_t payloads[] = {0, 1, 15, 16, 17, 100, 1200};
  uint16_t sequence = 65530;  // across a rollover of the sequence number
  for (size_t payload : payloads) {
    for (int repeat = 0; repeat < 2; ++repeat, ++sequence) {
      Packet packet(rtcp ? 8 : 12, 0);
      if (rtcp) {
        packet = {0x80, 200, 0, 1, 0x12, 0x34, 0x56, 0x78};
      } else {
        packet = {0x80, 111, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                  0, 0, 0x10, static_cast<uint8_t>(sequence), 0x12, 0x34, 0x56, 0x78};
      }
      for (size_t i = 0; i < payload; ++i) packet.push_back(static_cast<uint8_t>(i * 7 + repeat));
      packets.push_back(packet);
    }
  }
  return packets;
}

// Protects each packet in turn on one outbound session.
std::vector<Packet> Protect(const Stream& stream, const std::vector<Packet>& plain) {
  srtp_t session = Session(stream.suite, true);
  std::vector<Packet> protected_packets;
  for (const Packet& packet : plain) {
    Packet buffer = packet;
    buffer.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
    int length = static_cast<int>(packet.size());
    const srtp_err_status_t status = stream.rtcp ? srtp_protect_rtcp(session, buffer.data(), &length)
                                                 : srtp_protect(session, buffer.data(), &length);
    EXPECT_EQ(status, srtp_err_status_ok) << stream.name;
    buffer.resize(static_cast<size_t>(length));
    protected_packets.push_back(buffer);
  }
  srtp_dealloc(session);
  return protected_packets;
}

srtp_err_status_t Unprotect(srtp_t session, bool rtcp, Packet& packet) {
  int length = static_cast<int>(packet.size());
  const srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(session, packet.data(), &length)
                                        : srtp_unprotect(session, packet.data(), &length);
  packet.resize(static_cast<size_t>(length));
  return status;
}

// The same keys and packets give the same bytes with OpenSSL as with the
// system library's own implementations (measured first, in this process,
// before the replacement); what the one protects the other unprotects to the
// packet it was; a changed bit anywhere fails authentication.
TEST(OpenSslSrtpCryptoTest, ProtectsAsLibsrtpDoesAndRejectsChangedPackets) {
  ASSERT_EQ(srtp_init(), srtp_err_status_ok);
  std::vector<std::vector<Packet>> before;
  for (const Stream& stream : kStreams) {
    before.push_back(Protect(stream, Plain(stream.rtcp)));
  }

  ASSERT_TRUE(UseOpenSslForSrtp());
  EXPECT_TRUE(UseOpenSslForSrtp()) << "a second call";
  for (size_t s = 0; s < std::size(kStreams); ++s) {
    const Stream& stream = kStreams[s];
    const std::vector<Packet> plain = Plain(stream.rtcp);
    EXPECT_EQ(Protect(stream, plain), before[s]) << stream.name;

    srtp_t inbound = Session(stream.suite, false);
    for (size_t n = 0; n < plain.size(); ++n) {
      Packet packet = before[s][n];
      ASSERT_EQ(Unprotect(inbound, stream.rtcp, packet), srtp_err_status_ok)
          << stream.name << ", packet " << n;
      EXPECT_EQ(packet, plain[n]) << stream.name << ", packet " << n;
    }
    srtp_dealloc(inbound);

    // Each of the first, a middle and the last byte changed, on a session
    // that has seen nothing yet (no replay involved).
    const Packet& sample = before[s][10];
    for (size_t at : {size_t{0}, sample.size() / 2, sample.size() - 1}) {
      srtp_t fresh = Session(stream.suite, false);
      Packet changed = sample;
      changed[at] ^= 0x01;
      EXPECT_EQ(Unprotect(fresh, stream.rtcp, changed), srtp_err_status_auth_fail)
          << stream.name << ", byte " << at;
      srtp_dealloc(fresh);
    }
  }
}

}  // namespace
}  // namespace srtp_crypto
