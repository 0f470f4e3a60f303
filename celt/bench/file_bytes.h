// Whole files as bytes, for the speed measurements.
#ifndef CELT_BENCH_FILE_BYTES_H_
#define CELT_BENCH_FILE_BYTES_H_

#include <string>
#include <vector>

namespace celt081::bench {

// Empty if the file cannot be read.
std::vector<unsigned char> file_bytes(const std::string& path);

}  // namespace celt081::bench

#endif  // CELT_BENCH_FILE_BYTES_H_
