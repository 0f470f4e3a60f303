#include "celt/testing/vectors.h"

#include <filesystem>
#include <fstream>

namespace celt081::testing {

std::optional<std::string> any_vector(const std::string& relative) {
  const std::string full = std::string(CELT_VECTORS_DIR) + "/" + relative;
  if (std::filesystem::exists(full)) return full;
  const std::string copied = vector_path(relative);
  if (std::filesystem::exists(copied)) return copied;
  return std::nullopt;
}

Json::Value read_json(const std::string& path) {
  std::ifstream in(path);
  Json::Value value;
  if (in) in >> value;
  return value;
}

}  // namespace celt081::testing
