/*
 * Flattens a CallStatistics into a list of named metrics whose values are already text.
 * CallMetrics joins three groups in a fixed order: the device link, the RTP flows, then ICE. Each
 * group builder is a pure function of the statistics and formats through the small helpers at the
 * top. A value that is not known yet leaves its metric in the list with no samples, so a reader
 * can tell "unknown" from zero.
 */
#include "gateway/statistics/call_metrics.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace peergate {
namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

// For unsigned counts only: a negative value would wrap to a huge one, so the loss count goes
// through std::to_string directly.
std::string Integer(uint64_t value) {
  return std::to_string(value);
}

// Nine significant digits at most, without trailing zeros: 0.0100 gives "0.01" and 0.00001 gives
// "1e-05". The longest such text, with sign and exponent, fits well within the 32 bytes.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Only the value is escaped; `name` has to be a valid label name already.
std::string Label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

// The port is what follows the last colon, as an IPv6 address gets no brackets.
std::string Endpoint(const IceEndpoint& endpoint) {
  return endpoint.address + ":" + std::to_string(endpoint.port);
}

// Turns separate counts per lateness range into the cumulative buckets a Prometheus histogram
// needs. With two bounds and counts of 5, 2 and 1, the buckets read 5, 7 and, for +Inf, 8.
// sends_by_lateness must therefore have one more entry than there are bounds.
Metric LatenessHistogram(const webrtc::BridgeCounts& device) {
  Metric metric{"peergate_play_send_lateness_seconds",
                "histogram",
                "How long after its due time on the 10 ms schedule each datagram to the device "
                "left (sent or failed).",
                {}};
  uint64_t cumulative = 0;
  const auto& bounds = webrtc::BridgeCounts::kLatenessBoundsUs;
  for (size_t i = 0; i < bounds.size(); ++i) {
    cumulative += device.sends_by_lateness[i];
    metric.samples.push_back(
        {"_bucket", Label("le", Number(bounds[i] / kMicrosecondsPerSecond)), Integer(cumulative)});
  }
  // The last entry holds the sends beyond the highest bound. Leaving it out would make +Inf and
  // _count miss the latest sends.
  cumulative += device.sends_by_lateness.back();
  metric.samples.push_back({"_bucket", Label("le", "+Inf"), Integer(cumulative)});
  metric.samples.push_back({"_sum", "", Number(device.lateness_sum_us / kMicrosecondsPerSecond)});
  // Has to equal the +Inf bucket, so both use the same running total.
  metric.samples.push_back({"_count", "", Integer(cumulative)});
  return metric;
}

Metric CaptureDepth(const webrtc::CaptureCounters& capture) {
  Metric metric{"peergate_capture_queue_depth_ticks_total",
                "counter",
                "10 ms ticks of the capture clock, by how many of the device's frames were queued "
                "(from its first frame on).",
                {}};
  // The index is the depth itself. Depths that never occurred are listed too, with 0, so the set
  // of labels stays the same throughout a call.
  for (size_t depth = 0; depth < capture.ticks_at_depth.size(); ++depth) {
    metric.samples.push_back(
        {"", Label("depth", std::to_string(depth)), std::to_string(capture.ticks_at_depth[depth])});
  }
  return metric;
}

// One sample per direction that has the value.
template <typename Value>
std::vector<MetricSample> PerDirection(const CallStatistics& statistics, Value value) {
  // `value` maps a flow to its text, or to nullopt when the flow has none. The two directions are
  // judged separately, so a metric can have zero, one or two samples.
  std::vector<MetricSample> samples;
  const std::pair<const char*, const RtpFlow*> flows[] = {
      {"to_browser", &statistics.to_browser}, {"from_browser", &statistics.from_browser}};
  for (const auto& [direction, flow] : flows) {
    const std::optional<std::string> text = value(*flow);
    if (text) samples.push_back({"", Label("direction", direction), *text});
  }
  return samples;
}

// The datagrams of the device link and the capture side's frames.
std::vector<Metric> DeviceMetrics(const webrtc::BridgeCounts& device) {
  // The counts here come from the gateway's own side, not from the peer connection, so each metric
  // has its samples from the start. The list order is the order of the result.
  return {
      {"peergate_device_datagrams_sent_total",
       "counter",
       "Datagrams sent to the IP audio device.",
       {{"", "", Integer(device.datagrams_sent)}}},
      {"peergate_device_send_errors_total",
       "counter",
       "Datagrams to the IP audio device that could not be sent (each a lost 10 ms frame).",
       {{"", "", Integer(device.send_errors)}}},
      {"peergate_device_datagrams_received_total",
       "counter",
       "Datagrams that arrived on the call's audio port, the dropped ones included.",
       {{"", "", Integer(device.datagrams_received)}}},
      {"peergate_device_datagrams_dropped_total",
       "counter",
       "Datagrams on the audio port that were dropped: from another address than the "
       "device's, or from the device but not 48 bytes long.",
       {{"", Label("reason", "wrong_sender"), Integer(device.dropped_wrong_sender)},
        {"", Label("reason", "wrong_size"), Integer(device.dropped_wrong_size)}}},
      LatenessHistogram(device),
      {"peergate_play_underruns_total",
       "counter",
       "10 ms frames the device did not get when due: sends that failed or left more than "
       "10 ms late.",
       {{"", "", Integer(device.playout_underruns)}}},
      {"peergate_capture_frames_received_total",
       "counter",
       "The device's frames that the capture side took off the link.",
       {{"", "", std::to_string(device.capture.received)}}},
      {"peergate_capture_frames_concealed_total",
       "counter",
       "10 ms frames toward the browser that the capture side concealed: none was there "
       "when one was due, or the queue ran short and one was put in.",
       {{"", "", std::to_string(device.capture.concealed)}}},
      {"peergate_capture_frames_dropped_for_depth_total",
       "counter",
       "The device's frames left out to bring the capture queue's delay down, or because "
       "more came than it holds.",
       {{"", "", std::to_string(device.capture.dropped_for_depth)}}},
      {"peergate_capture_frames_late_total",
       "counter",
       "The device's frames that came after the tick due for them had concealed them.",
       {{"", "", std::to_string(device.capture.late)}}},
      CaptureDepth(device.capture),
  };
}

// The audio RTP each way.
std::vector<Metric> RtpMetrics(const CallStatistics& statistics) {
  // Packets and bytes are plain counts and give a sample for both directions; losses and jitter
  // are optional and may give none.
  return {
      {"peergate_rtp_packets_total", "counter",
       "Audio RTP packets sent to the browser and received from it.",
       PerDirection(
           statistics,
           [](const RtpFlow& flow) { return std::optional<std::string>(Integer(flow.packets)); })},
      {"peergate_rtp_bytes_total", "counter", "Payload bytes of those audio RTP packets.",
       PerDirection(
           statistics,
           [](const RtpFlow& flow) { return std::optional<std::string>(Integer(flow.bytes)); })},
      {"peergate_rtp_packets_lost", "gauge",
       "Audio RTP packets lost so far, as the receiving end counts them (the browser, in its "
       "RTCP reports, for the way to it); duplicates can bring it down again.",
       PerDirection(statistics,
                    [](const RtpFlow& flow) -> std::optional<std::string> {
                      // A 0 here would claim that nothing was lost before anyone has reported it.
                      if (!flow.packets_lost) return std::nullopt;
                      // Not Integer(), because the count can go below zero when duplicates
                      // outnumber losses.
                      return std::to_string(*flow.packets_lost);
                    })},
      {"peergate_rtp_jitter_seconds", "gauge",
       "Interarrival jitter of the audio RTP, as the receiving end measures it.",
       PerDirection(statistics,
                    [](const RtpFlow& flow) -> std::optional<std::string> {
                      if (!flow.jitter_s) return std::nullopt;
                      return Number(*flow.jitter_s);
                    })},
  };
}

// What ICE says of the path: its round trip and the candidate pair.
std::vector<Metric> IceMetrics(const CallStatistics& statistics) {
  // Both sample lists start empty and are filled independently: a round trip can be known while
  // the pair is not.
  std::vector<MetricSample> round_trip;
  if (statistics.round_trip_s) round_trip.push_back({"", "", Number(*statistics.round_trip_s)});
  std::vector<MetricSample> candidate_pair;
  if (statistics.candidate_pair) {
    const CandidatePair& pair = *statistics.candidate_pair;
    // The facts are in the labels and the value is a constant, so a change of pair shows as a
    // different set of labels, not as a new value. The pieces are joined with commas here because
    // Label makes just one name="value" pair.
    candidate_pair.push_back(
        {"",
         Label("local", Endpoint(pair.local)) + "," + Label("local_type", pair.local.type) + "," +
             Label("remote", Endpoint(pair.remote)) + "," + Label("remote_type", pair.remote.type) +
             "," + Label("protocol", pair.protocol),
         "1"});
  }
  return {
      {"peergate_round_trip_time_seconds", "gauge",
       "The latest round trip of ICE's consent checks on the selected candidate pair.", round_trip},
      {"peergate_selected_candidate_pair_info", "gauge",
       "The candidate pair that carries the call (always 1; the labels say which).",
       candidate_pair},
  };
}

}  // namespace

// Works in one pass over the input, so the backslashes it adds are not escaped again. The three
// characters a"b become the four characters a\"b.
std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      // A raw line feed would end the sample's line in the text format, so it becomes a backslash
      // and the letter n.
      escaped += "\\n";
    } else {
      // Other bytes pass unchanged, including control characters and UTF-8 sequences.
      escaped += c;
    }
  }
  return escaped;
}

std::vector<Metric> CallMetrics(const CallStatistics& statistics) {
  std::vector<Metric> metrics = DeviceMetrics(statistics.device);
  // `more` is a copy, not a reference: the elements of an initializer list are const, and the
  // strings could not be moved out of them.
  for (std::vector<Metric> more : {RtpMetrics(statistics), IceMetrics(statistics)}) {
    metrics.insert(metrics.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  }
  return metrics;
}

}  // namespace peergate
