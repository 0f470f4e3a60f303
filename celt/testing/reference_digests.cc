/*
 * Loads the stored per-frame CRC-32s and rebuilds, from a frame's samples or its FrameTrace, the
 * bytes they are compared over. The two output lists share one line reader, while the trace list
 * has its own because its '#' lines carry key sets. Each list is parsed on the first call that
 * asks for it and then kept for the rest of the program. On the other side, coded_text and
 * energies_text turn a trace into text for text_crc, so a change to their layout changes the CRCs.
 */
#include "celt/testing/reference_digests.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "celt/testing/trace_test_util.h"

namespace celt081::testing {
namespace {

// Lines of `key_words` words and then hexadecimal CRC-32s, by their key
// (the words joined by spaces); '#' lines are comments.
std::map<std::string, std::vector<uint32_t>> read_crc_lines(const std::string& relative,
                                                            int key_words) {
  std::ifstream in(vector_path(relative));
  std::map<std::string, std::vector<uint32_t>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    std::string word;
    // The count is tested before the read, so with key_words 2 the line "speech.a burst5 1f 2e"
    // gives the key "speech.a burst5" and leaves 1f as the first CRC.
    for (int k = 0; k < key_words && fields >> word; k++) key += (k > 0 ? " " : "") + word;
    // A repeated key appends to its earlier CRCs, and a key without CRCs still gets an empty
    // entry.
    std::vector<uint32_t>& crcs = lines[key];
    while (fields >> word) crcs.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  }
  return lines;
}

const std::vector<uint32_t>& listed(const std::map<std::string, std::vector<uint32_t>>& lines,
                                    const std::string& key) {
  // Static because a reference is returned, which must outlive the call on a miss too.
  static const std::vector<uint32_t> kNone;
  const auto found = lines.find(key);
  return found == lines.end() ? kNone : found->second;
}

std::set<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> out;
  std::string word;
  while (in >> word) out.insert(word);
  return out;
}

TraceDigests read_trace_digests() {
  std::ifstream in(vector_path("traces/decoder_crc32.txt"));
  TraceDigests digests;
  std::string line;
  const auto after = [&line](const std::string& prefix) -> const char* {
    // The result points into line, so it holds only until the next getline; words copies the text
    // before that.
    return line.rfind(prefix, 0) == 0 ? line.c_str() + prefix.size() : nullptr;
  };
  while (std::getline(in, line)) {
    if (const char* rest = after("# keys: ")) {
      digests.keys = words(rest);
    } else if (const char* rest = after("# band keys: ")) {
      digests.band_keys = words(rest);
    } else if (const char* rest = after("# energy keys: ")) {
      digests.energy_keys = words(rest);
    } else if (line.size() > 2 && line[0] == '#' && line.find(" event keys: ") != std::string::npos) {
      // For "# abc event keys: k m", end is 5: the type is the 3 characters from 2, and the keys
      // start at 18, past the 13 characters of the marker.
      const size_t end = line.find(" event keys: ");
      digests.event_keys[line.substr(2, end - 2)] = words(line.substr(end + 13));
    } else if (!line.empty() && line[0] != '#') {
      std::istringstream fields(line);
      std::string trace;
      std::string coded;
      std::string energies;
      TraceFrameDigest frame{};
      // Both CRCs are read as words first, since the stream would by default take digits as
      // decimal.
      fields >> trace >> frame.frame >> coded >> energies;
      frame.coded = static_cast<uint32_t>(std::stoul(coded, nullptr, 16));
      frame.energies = static_cast<uint32_t>(std::stoul(energies, nullptr, 16));
      digests.traces[trace].push_back(frame);
    }
  }
  return digests;
}

void add_line(std::string* text, const std::string& key, const std::vector<int>& values) {
  *text += key + "=";
  for (size_t k = 0; k < values.size(); k++) *text += (k > 0 ? "," : "") + std::to_string(values[k]);
  *text += "\n";
}

// values and arrays together, sorted by key.
void add_lines(std::string* text, const std::map<std::string, int>& values,
               const std::map<std::string, std::vector<int>>& arrays = {}) {
  std::map<std::string, std::vector<int>> all = arrays;
  // A value becomes a one-element list, replacing an array of the same key; the map then sets the
  // order of the lines.
  for (const auto& [key, value] : values) all[key] = {value};
  for (const auto& [key, numbers] : all) add_line(text, key, numbers);
}

}  // namespace

uint32_t frame_crc(const int16_t* pcm, int samples) {
  std::vector<unsigned char> bytes(2 * samples);
  for (int k = 0; k < samples; k++) {
    // Low byte first whatever the host's byte order: -2 becomes fe ff.
    bytes[2 * k] = static_cast<unsigned char>(pcm[k] & 0xff);
    bytes[2 * k + 1] = static_cast<unsigned char>((pcm[k] >> 8) & 0xff);
  }
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint32_t text_crc(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

const std::vector<uint32_t>& decoded_output_crcs(const std::string& file) {
  static const auto lines = read_crc_lines("decoded_crc32.txt", 1);
  return listed(lines, file);
}

const std::vector<uint32_t>& concealed_output_crcs(const std::string& stream,
                                                   const std::string& pattern) {
  static const auto lines = read_crc_lines("plc/output_crc32.txt", 2);
  return listed(lines, stream + " " + pattern);
}

const TraceDigests& decoder_trace_digests() {
  static const TraceDigests digests = read_trace_digests();
  return digests;
}

TraceDigests recorded_keys(const FrameTrace& trace) {
  TraceDigests keys;
  for (const auto& [key, value] : trace.values) keys.keys.insert(key);
  for (const auto& [key, values] : trace.arrays) keys.keys.insert(key);
  for (const auto& [key, values] : trace.float_arrays) keys.energy_keys.insert(key);
  for (const BandTrace& band : trace.bands) {
    for (const auto& [key, value] : band.values) keys.band_keys.insert(key);
    for (const TraceEvent& event : band.events) {
      // Looked up before the loop, so an event type without values still gets its entry.
      std::set<std::string>& event_keys = keys.event_keys[event.type];
      for (const auto& [key, value] : event.values) event_keys.insert(key);
    }
  }
  return keys;
}

std::string coded_text(const FrameTrace& trace) {
  std::string text;
  add_lines(&text, trace.values, trace.arrays);
  for (const BandTrace& band : trace.bands) {
    text += "band\n";
    add_lines(&text, band.values);
    for (const TraceEvent& event : band.events) {
      text += "event " + event.type + "\n";
      add_lines(&text, event.values);
      // Follows the sorted values instead of being sorted among them, and an empty iy adds no
      // line.
      if (!event.iy.empty()) add_line(&text, "iy", event.iy);
    }
  }
  return text;
}

std::string energies_text(const FrameTrace& trace) {
  std::string text;
  for (const auto& [key, values] : trace.float_arrays) {
    text += key + "=";
    for (size_t k = 0; k < values.size(); k++) {
      uint32_t bits;
      // The bit pattern is written, not a decimal, so no rounding hides a difference: 1.0f gives
      // 3f800000, and -0.0f gives 80000000 where 0.0f gives 00000000.
      std::memcpy(&bits, &values[k], sizeof bits);
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", bits);
      text += (k > 0 ? "," : "") + std::string(hex);
    }
    text += "\n";
  }
  return text;
}

}  // namespace celt081::testing
