/*
 * Reads a file in binary chunks into one growing vector.
 */
#include "celt/bench/file_bytes.h"

#include <cstdio>

namespace celt081::bench {

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  // A missing file and an empty one look the same to callers.
  if (file == nullptr) return bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

}  // namespace celt081::bench
