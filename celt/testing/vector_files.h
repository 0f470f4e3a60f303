// The reference vectors' files under tests/data/celt081 (PEERGATE_TESTDATA_DIR
// names tests/data): raw frames and PCM, for the codec's tests, fuzzers and
// benchmarks. The library itself never reads files.
#ifndef CELT_TESTING_VECTOR_FILES_H_
#define CELT_TESTING_VECTOR_FILES_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace celt081::testing {

// A file of the vectors, by its path relative to the vectors' own folder
// (e.g. "traces/dec_clicks.a.jsonl.gz").
inline std::string vector_path(const std::string& relative) {
  return std::string(PEERGATE_TESTDATA_DIR) + "/celt081/" + relative;
}

inline std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Signed 16-bit little-endian samples.
inline std::vector<int16_t> pcm_of(const std::vector<unsigned char>& bytes) {
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); i++) {
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return pcm;
}

inline std::vector<int16_t> read_pcm(const std::string& path) {
  return pcm_of(read_bytes(path));
}

}  // namespace celt081::testing

#endif  // CELT_TESTING_VECTOR_FILES_H_
