/*
 * Finds reference files, parses JSON and supplies the one codec mode shared by its callers.
 */
#include "celt/testing/vectors.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device_link/link_format.h"

namespace celt081::testing {

std::optional<std::string> any_vector(const std::string& relative) {
  const std::string full = std::string(CELT_VECTORS_DIR) + "/" + relative;
  if (std::filesystem::exists(full)) return full;
  const std::string copied = vector_path(relative);
  if (std::filesystem::exists(copied)) return copied;
  return std::nullopt;
}

// A file that cannot be opened gives a null value, while malformed JSON makes the stream operator
// throw.
Json::Value read_json(const std::string& path) {
  std::ifstream in(path);
  Json::Value value;
  if (in) in >> value;
  return value;
}

const Mode& standard_mode() {
  static const Mode* const mode = [] {
    static Mode m;
    // Aborting on failure means callers never receive a half-built mode.
    if (mode_init(&m, device_link::kSampleRateHz, device_link::kFrameSamples) != 0) std::abort();
    return &m;
  }();
  return *mode;
}

}  // namespace celt081::testing
