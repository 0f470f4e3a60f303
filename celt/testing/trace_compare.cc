/*
 * Checks one recorded frame against a parsed reference line and reports the first mismatch as
 * text. The walk goes from frame-wide integers to integer arrays, float arrays and then bands with
 * their events, and each step returns as soon as its helper gives a non-empty string. Apart from
 * the counts of bands and events, it is driven by the recorded keys, so a key that only the
 * reference holds goes unreported.
 */
#include "celt/testing/trace_compare.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace celt081::testing {
namespace {

// Depth first, so nested arrays line up with a flat recorded list: [[1,2],[3]] becomes 1, 2, 3. A
// bare scalar becomes a list of one.
void flatten(const Json::Value& value, std::vector<Json::Value>* out) {
  if (value.isArray()) {
    for (const Json::Value& v : value) flatten(v, out);
  } else {
    out->push_back(value);
  }
}

std::string compare_ints(const std::string& where, const std::vector<int>& ours,
                         const Json::Value& reference) {
  std::vector<Json::Value> flat;
  flatten(reference, &flat);
  // Sizes must agree first, because the loop below indexes both lists with the same k.
  if (flat.size() != ours.size()) {
    return where + ": " + std::to_string(ours.size()) + " values, reference has " +
           std::to_string(flat.size());
  }
  for (size_t k = 0; k < ours.size(); k++) {
    if (!flat[k].isInt() || flat[k].asInt() != ours[k]) {
      return where + "[" + std::to_string(k) + "]: " + std::to_string(ours[k]) + " vs " +
             flat[k].toStyledString();
    }
  }
  return {};
}

// `where` is put directly before the key, so callers pass it with its trailing space, as in "band
// 3 ".
std::string compare_values(const std::string& where, const std::map<std::string, int>& ours,
                           const Json::Value& reference) {
  for (const auto& [key, value] : ours) {
    if (!reference.isMember(key)) return where + key + ": not in the reference";
    if (!reference[key].isInt() || reference[key].asInt() != value) {
      return where + key + ": " + std::to_string(value) + " vs " + reference[key].toStyledString();
    }
  }
  return {};
}

// Log energies within 1e-4, linear amplitudes within a relative 1e-5.
bool close_enough(const std::string& key, float ours, double reference) {
  // The tolerance scales with the reference: 1000 allows about 0.01. The tiny constant keeps the
  // bound above zero when the reference is 0. A NaN fails either comparison and so counts as a
  // difference.
  if (key == "bandE") return std::fabs(ours - reference) <= 1e-5 * std::fabs(reference) + 1e-30;
  return std::fabs(ours - reference) <= 1e-4;
}

}  // namespace

std::string compare_trace(const FrameTrace& ours, const Json::Value& reference,
                          const std::initializer_list<const char*>& required) {
  // The later loops walk only what was recorded, so without this check an empty trace could agree
  // with a line that has no bands.
  for (const char* key : required) {
    if (ours.values.count(key) == 0 && ours.arrays.count(key) == 0 &&
        ours.float_arrays.count(key) == 0) {
      return std::string(key) + ": not recorded";
    }
  }
  std::string diff = compare_values("", ours.values, reference);
  if (!diff.empty()) return diff;
  for (const auto& [key, values] : ours.arrays) {
    if (!reference.isMember(key)) return key + ": not in the reference";
    diff = compare_ints(key, values, reference[key]);
    if (!diff.empty()) return diff;
  }
  for (const auto& [key, values] : ours.float_arrays) {
    const Json::Value& ref = reference[key];
    // A key absent from the reference reads as null, which is not an array, and is reported here
    // too.
    if (!ref.isArray() || ref.size() != values.size()) return key + ": size differs";
    for (Json::ArrayIndex k = 0; k < ref.size(); k++) {
      if (!close_enough(key, values[k], ref[k].asDouble())) {
        std::ostringstream text;
        // Nine significant digits are enough to tell any two different floats apart.
        text.precision(9);
        text << key << "[" << k << "]: " << values[k] << " vs " << ref[k].asDouble();
        return text.str();
      }
    }
  }
  if (reference.isMember("bands")) {
    const Json::Value& bands = reference["bands"];
    // Bands are paired by index, so the counts must match before ours.bands[i] is read.
    if (bands.size() != ours.bands.size()) return "bands: count differs";
    for (Json::ArrayIndex i = 0; i < bands.size(); i++) {
      const BandTrace& band = ours.bands[i];
      const std::string where = "band " + std::to_string(i) + " ";
      diff = compare_values(where, band.values, bands[i]);
      if (!diff.empty()) return diff;
      const Json::Value& events = bands[i]["ev"];
      if (events.size() != band.events.size()) {
        return where + "events: " + std::to_string(band.events.size()) + " vs " +
               std::to_string(events.size());
      }
      for (Json::ArrayIndex e = 0; e < events.size(); e++) {
        const TraceEvent& event = band.events[e];
        const std::string at = where + "event " + std::to_string(e) + " (" + event.type + ") ";
        // The type is checked before the values, so a different kind of event is not reported as a
        // missing key.
        if (events[e]["t"].asString() != event.type) return at + "type differs";
        diff = compare_values(at, event.values, events[e]);
        if (!diff.empty()) return diff;
        if (events[e].isMember("iy")) {
          diff = compare_ints(at + "iy", event.iy, events[e]["iy"]);
          if (!diff.empty()) return diff;
        }
      }
    }
  }
  return {};
}

}  // namespace celt081::testing
