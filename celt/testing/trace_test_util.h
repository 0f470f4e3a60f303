// Test-only helpers: the reference vectors' gzipped JSON-lines traces under
// tests/data/celt081 (their raw PCM and frames: vector_files.h). Only tests
// and their support include this; the library itself never reads files.
#ifndef CELT_TESTING_TRACE_TEST_UTIL_H_
#define CELT_TESTING_TRACE_TEST_UTIL_H_

#include <json/json.h>
#include <zlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "celt/testing/vector_files.h"

namespace celt081::testing {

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
