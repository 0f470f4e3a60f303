// Test-only helpers: the reference vectors copied under tests/data/celt081
// (gzipped JSON-lines traces, raw PCM and frames). Only *_test.cc files
// include this; the library itself never reads files.
#ifndef CELT_TESTING_TRACE_TEST_UTIL_H_
#define CELT_TESTING_TRACE_TEST_UTIL_H_

#include <json/json.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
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

inline std::vector<int16_t> read_pcm(const std::string& path) {
  const std::vector<unsigned char> bytes = read_bytes(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); i++) {
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return pcm;
}

// One JSON object per line; empty if the file is missing or unreadable.
inline std::vector<Json::Value> read_trace(const std::string& path) {
  std::vector<Json::Value> lines;
  std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) return lines;
  std::string text;
  char chunk[65536];
  int got;
  while ((got = gzread(file.get(), chunk, sizeof chunk)) > 0) text.append(chunk, got);
  std::istringstream stream(text);
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(stream, line)) {
    if (line.empty()) continue;
    Json::Value value;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors)) return {};
    lines.push_back(std::move(value));
  }
  return lines;
}

inline std::vector<float> floats(const Json::Value& array) {
  std::vector<float> out;
  for (const Json::Value& v : array) out.push_back(v.asFloat());
  return out;
}

inline std::vector<int> ints(const Json::Value& array) {
  std::vector<int> out;
  for (const Json::Value& v : array) out.push_back(v.asInt());
  return out;
}

}  // namespace celt081::testing

#endif  // CELT_TESTING_TRACE_TEST_UTIL_H_
