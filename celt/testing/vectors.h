// Access to the original's reference vectors for the codec's tests: the
// subset copied under the test data directory, and the full set beside the
// source tree when it is present.
#ifndef CELT_TESTING_VECTORS_H_
#define CELT_TESTING_VECTORS_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace celt081::testing {

// A file of the copied subset (path relative to the vector set's root).
std::string copied_vector(const std::string& relative);
// A file of the full set, if it is there; otherwise the copied one, if that
// exists; otherwise nothing.
std::optional<std::string> any_vector(const std::string& relative);

std::vector<unsigned char> read_bytes(const std::string& path);
std::vector<int16_t> read_s16(const std::string& path);
Json::Value read_json(const std::string& path);
// One value per line of a gzip-compressed JSON Lines file.
std::vector<Json::Value> read_jsonl_gz(const std::string& path);

std::vector<int> json_ints(const Json::Value& array);

}  // namespace celt081::testing

#endif  // CELT_TESTING_VECTORS_H_
