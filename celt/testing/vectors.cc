#include "celt/testing/vectors.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace celt081::testing {

std::string copied_vector(const std::string& relative) {
  return std::string(PEERGATE_TESTDATA_DIR) + "/celt081/" + relative;
}

std::optional<std::string> any_vector(const std::string& relative) {
  const std::string full = std::string(CELT_VECTORS_DIR) + "/" + relative;
  if (std::filesystem::exists(full)) return full;
  const std::string copied = copied_vector(relative);
  if (std::filesystem::exists(copied)) return copied;
  return std::nullopt;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> read_s16(const std::string& path) {
  const std::vector<unsigned char> bytes = read_bytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); i++) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

Json::Value read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Json::Value value;
  in >> value;
  return value;
}

std::vector<Json::Value> read_jsonl_gz(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::string text;
  char chunk[1 << 16];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  gzclose(file);
  std::vector<Json::Value> lines;
  std::istringstream stream(text);
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(stream, line)) {
    if (line.empty()) continue;
    Json::Value value;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors)) {
      throw std::runtime_error(path + ": " + errors);
    }
    lines.push_back(std::move(value));
  }
  return lines;
}

std::vector<int> json_ints(const Json::Value& array) {
  std::vector<int> out;
  for (const Json::Value& v : array) out.push_back(v.asInt());
  return out;
}

}  // namespace celt081::testing
