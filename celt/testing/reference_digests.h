// The original's decoded output and decoder traces as the repository keeps
// them: CRC-32s per frame (tests/data/celt081, made from the full vectors by
// celt/testing/vector_digests.py, which describes the formats).
#ifndef CELT_TESTING_REFERENCE_DIGESTS_H_
#define CELT_TESTING_REFERENCE_DIGESTS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "celt/frame_trace.h"

namespace celt081::testing {

// The CRC-32 of one frame of samples as an output file holds them (s16le).
uint32_t frame_crc(const int16_t* pcm, int samples);

// The per-frame CRC-32s of the original's decoded output of a file of the
// full set ("streams/speech.a.dec.s16"); empty if it is not listed.
const std::vector<uint32_t>& decoded_output_crcs(const std::string& file);

// The per-frame CRC-32s of the original's output under a loss pattern
// ("speech.a", "burst5"); empty if it is not listed.
const std::vector<uint32_t>& concealed_output_crcs(const std::string& stream,
                                                   const std::string& pattern);

struct TraceFrameDigest {
  int frame;
  uint32_t coded;     // of coded_text
  uint32_t energies;  // of energies_text
};

struct TraceDigests {
  // The keys the original's trace lines have, as FrameTrace records them.
  std::set<std::string> keys;         // values and arrays
  std::set<std::string> band_keys;    // each band's values
  std::set<std::string> energy_keys;  // float_arrays
  std::map<std::string, std::set<std::string>> event_keys;  // by event type
  // By trace ("dec_speech.a"), its frames in order.
  std::map<std::string, std::vector<TraceFrameDigest>> traces;
};

const TraceDigests& decoder_trace_digests();

// The keys `trace` recorded, in the shape of TraceDigests (no frames).
TraceDigests recorded_keys(const FrameTrace& trace);

// The texts whose CRC-32s the trace digests hold.
std::string coded_text(const FrameTrace& trace);
std::string energies_text(const FrameTrace& trace);
uint32_t text_crc(const std::string& text);

}  // namespace celt081::testing

#endif  // CELT_TESTING_REFERENCE_DIGESTS_H_
