/*
 * Checks the reading of handshake results against small reports built by hand, and the list of
 * offered profiles against its exact text. A table of cases gives the transports and the stream's
 * transport id; Report turns them into statistics objects, and ReadMediaKeys must return the
 * expected value.
 */
#include "gateway/peer/media_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/stats/rtcstats_objects.h"

namespace {

struct Transport {
  const char* id;
  const char* dtls_state;  // null: not reported
  // False leaves the cipher undefined, which is what ReadMediaKeys tests for; the cipher's name
  // plays no part in its result.
  bool srtp_cipher;
};

rtc::scoped_refptr<webrtc::RTCStatsReport> Report(const std::vector<Transport>& transports,
                                                  const char* rtp_transport = nullptr) {
  auto report = webrtc::RTCStatsReport::Create();
  for (const Transport& t : transports) {
    auto stats = std::make_unique<webrtc::RTCTransportStats>(t.id, 0);
    if (t.dtls_state != nullptr) stats->dtls_state = t.dtls_state;
    if (t.srtp_cipher) stats->srtp_cipher = "AES_CM_128_HMAC_SHA1_80";
    report->AddStats(std::move(stats));
  }
  // With no stream in the report, ReadMediaKeys takes all transports into account. One outbound
  // stream is enough to narrow them, as inbound and outbound ids go into the same set.
  if (rtp_transport != nullptr) {
    auto stream = std::make_unique<webrtc::RTCOutboundRTPStreamStats>("OT0A1", 0);
    stream->transport_id = rtp_transport;
    report->AddStats(std::move(stream));
  }
  return report;
}

TEST(MediaKeysTest, ReadsTheHandshakeFromTheTransports) {
  struct Case {
    const char* what;
    std::vector<Transport> transports;
    const char* rtp_transport;
    MediaKeys keys;
  };
  // The last two cases differ in which transport lacks a cipher: when it is T1, the stream's id T0
  // filters it out and the result is kKeyed; when it is T0, the result is kNoSrtpProfile although
  // T1 has a cipher.
  const Case cases[] = {
      {"no transport yet", {}, nullptr, MediaKeys::kUnknown},
      {"handshake running", {{"T0", "connecting", false}}, "T0", MediaKeys::kUnknown},
      {"no state reported", {{"T0", nullptr, false}}, nullptr, MediaKeys::kUnknown},
      {"keyed", {{"T0", "connected", true}}, "T0", MediaKeys::kKeyed},
      {"no profile in common", {{"T0", "connected", false}}, "T0", MediaKeys::kNoSrtpProfile},
      {"handshake failed", {{"T0", "failed", false}}, "T0", MediaKeys::kDtlsFailed},
      {"before any RTP stream", {{"T0", "connected", true}}, nullptr, MediaKeys::kKeyed},
      // A data channel's transport of its own needs no SRTP.
      {"data apart",
       {{"T0", "connected", true}, {"T1", "connected", false}},
       "T0",
       MediaKeys::kKeyed},
      {"media unkeyed",
       {{"T0", "connected", false}, {"T1", "connected", true}},
       "T0",
       MediaKeys::kNoSrtpProfile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadMediaKeys(*Report(c.transports, c.rtp_transport)), c.keys) << c.what;
  }
}

TEST(MediaKeysTest, NamesTheOfferedProfiles) {
  // Compares the whole string, so a second suite in the default options would fail here too.
  EXPECT_EQ(OfferedSrtpProfiles(), "AES_CM_128_HMAC_SHA1_80");
}

}  // namespace
