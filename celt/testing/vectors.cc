/*
 * Reads a whole JSON file into one value and builds the vectors' mode on first use, aborting if
 * that fails.
 */
#include "celt/testing/vectors.h"

#include <cstdlib>
#include <fstream>

#include "celt/testing/reference_mode.h"

namespace celt081::testing {

Json::Value read_json(const std::string& path) {
  std::ifstream in(path);
  Json::Value value;
  // A file that does not open leaves value null.
  if (in) in >> value;
  return value;
}

const Mode& standard_mode() {
  static const Mode* const mode = [] {
    static Mode m;
    if (mode_init(&m, kSampleRateHz, kFrameSamples) != 0) std::abort();
    return &m;
  }();
  return *mode;
}

}  // namespace celt081::testing
