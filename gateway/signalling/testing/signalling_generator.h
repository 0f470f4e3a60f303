#ifndef GATEWAY_SIGNALLING_TESTING_SIGNALLING_GENERATOR_H_
#define GATEWAY_SIGNALLING_TESTING_SIGNALLING_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peergate {

struct GeneratedCandidate {
  std::string sdp_mid;
  int sdp_mline_index = 0;
  std::string line;
};

// What a peer sends in one call: an offer and the candidates after it.
struct GeneratedCall {
  std::string offer_sdp;
  std::vector<GeneratedCandidate> candidates;
};

// An offer shaped like a browser's (audio, video and data sections with
// their codecs, extensions, streams and candidates) and trickled
// candidates, each field either the usual value or, as the fuzzer's input
// decides (FuzzChoices reads it),
// one at or past a length that matters (the checks' bounds, the media
// library's fixed buffers), a number out of range, or a stray byte; then
// lines repeated, dropped and added. Addresses are of the test ranges
// 198.18.0.0/15 and 2001:2::/48, or names.
GeneratedCall GenerateCall(const uint8_t* data, size_t size);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_TESTING_SIGNALLING_GENERATOR_H_
