// Optional per-frame record of every integer the decoder (or encoder) coded,
// keyed like the original's trace files so tests can compare stage by stage.
// Production code passes nullptr and records nothing.
//
// Stable: FrameTrace::set / set_array / add_band / add_event and the types.
// The band code records, per band, the keys i, tell, balance, remaining_bits,
// b, N, tf_change, lowband, update_lowband and its events ("tf", "pvq",
// "split") with their integer fields and, for "pvq", the pulse vector.
#ifndef CELT_FRAME_TRACE_H_
#define CELT_FRAME_TRACE_H_

#include <map>
#include <string>
#include <vector>

namespace celt081 {

struct TraceEvent {
  std::string type;
  std::map<std::string, int> values;
  std::vector<int> iy;
};

struct BandTrace {
  std::map<std::string, int> values;
  std::vector<TraceEvent> events;
};

struct FrameTrace {
  std::map<std::string, int> values;
  std::map<std::string, std::vector<int>> arrays;
  std::map<std::string, std::vector<float>> float_arrays;
  std::vector<BandTrace> bands;

  void set(const std::string& key, int value) { values[key] = value; }
  void set_array(const std::string& key, const int* data, int n) {
    arrays[key].assign(data, data + n);
  }
  void set_floats(const std::string& key, const float* data, int n) {
    float_arrays[key].assign(data, data + n);
  }
  BandTrace& add_band() { return bands.emplace_back(); }
  TraceEvent& add_event(const std::string& type) {
    if (bands.empty()) add_band();
    TraceEvent& event = bands.back().events.emplace_back();
    event.type = type;
    return event;
  }
  void clear() {
    values.clear();
    arrays.clear();
    float_arrays.clear();
    bands.clear();
  }
};

}  // namespace celt081

#endif  // CELT_FRAME_TRACE_H_
