/*
 * Condenses a WebRTC stats report and the device link's counts into one CallStatistics. ReadRtp
 * adds up the audio streams of each direction, and ReadCandidatePair follows ids from the
 * transport to the selected pair and on to its two candidates. Members of a report may be
 * undefined, so each is tested or given a default before use, and optional results stay unset when
 * nothing was reported.
 */
#include "gateway/statistics/call_statistics.h"

#include <algorithm>

#include "api/stats/rtcstats_objects.h"

namespace peergate {
namespace {

// A stream of undefined kind is left out, not assumed to be audio.
bool IsAudio(const webrtc::RTCRTPStreamStats& stream) {
  return stream.kind.is_defined() && *stream.kind == "audio";
}

// Adds to what is there, so several streams of one direction end up in one total.
template <typename Member, typename Value>
void AddIfDefined(const Member& member, Value* sum) {
  if (member.is_defined()) *sum += *member;
}

void AddReceived(const webrtc::RTCReceivedRtpStreamStats& stream, RtpFlow* flow) {
  if (stream.packets_lost.is_defined()) {
    // The first report turns "unknown" into a number, and later streams add to it: 3 and then 2
    // give 5.
    flow->packets_lost = flow->packets_lost.value_or(0) + *stream.packets_lost;
  }
  // One jitter for the flow: that of its worst stream.
  if (stream.jitter.is_defined()) {
    // Jitters of 0.004 and 0.010 give 0.010; a sum would describe neither stream.
    flow->jitter_s = std::max(flow->jitter_s.value_or(0.0), *stream.jitter);
  }
}

// The way to the browser needs two kinds of stats: the outbound streams know what was sent, while
// losses and jitter are known only to the receiver and come back in its RTCP reports. For the way
// from the browser, the inbound streams have it all.
void ReadRtp(const webrtc::RTCStatsReport& report, CallStatistics* statistics) {
  for (const auto* stream : report.GetStatsOfType<webrtc::RTCOutboundRTPStreamStats>()) {
    if (!IsAudio(*stream)) continue;
    AddIfDefined(stream->packets_sent, &statistics->to_browser.packets);
    AddIfDefined(stream->bytes_sent, &statistics->to_browser.bytes);
  }
  for (const auto* stream : report.GetStatsOfType<webrtc::RTCRemoteInboundRtpStreamStats>()) {
    if (IsAudio(*stream)) AddReceived(*stream, &statistics->to_browser);
  }
  for (const auto* stream : report.GetStatsOfType<webrtc::RTCInboundRTPStreamStats>()) {
    if (!IsAudio(*stream)) continue;
    AddIfDefined(stream->packets_received, &statistics->from_browser.packets);
    AddIfDefined(stream->bytes_received, &statistics->from_browser.bytes);
    AddReceived(*stream, &statistics->from_browser);
  }
}

// The candidate of `id`, local or remote, or null.
const webrtc::RTCIceCandidateStats* FindCandidate(const webrtc::RTCStatsReport& report,
                                                  const webrtc::RTCStatsMember<std::string>& id) {
  if (!id.is_defined()) return nullptr;
  const webrtc::RTCStats* stats = report.Get(*id);
  // The report can hold any kind of stats under an id, so the type has to be checked before the
  // static_cast below. The comparison is of pointers: each stats class has a single kType array.
  if (stats == nullptr || (stats->type() != webrtc::RTCLocalIceCandidateStats::kType &&
                           stats->type() != webrtc::RTCRemoteIceCandidateStats::kType)) {
    return nullptr;
  }
  // Both kinds add nothing to RTCIceCandidateStats.
  return static_cast<const webrtc::RTCIceCandidateStats*>(stats);
}

IceEndpoint EndpointOf(const webrtc::RTCIceCandidateStats& candidate) {
  IceEndpoint endpoint;
  // `ip` is only the fallback for when `address` is undefined.
  endpoint.address = candidate.address.is_defined() ? *candidate.address
                                                    : candidate.ip.ValueOrDefault(std::string());
  endpoint.port = candidate.port.ValueOrDefault(0);
  endpoint.type = candidate.candidate_type.ValueOrDefault(std::string());
  return endpoint;
}

void ReadCandidatePair(const webrtc::RTCStatsReport& report, CallStatistics* statistics) {
  for (const auto* transport : report.GetStatsOfType<webrtc::RTCTransportStats>()) {
    // Until ICE has selected a pair, every transport is skipped here, and the round trip and the
    // pair stay unset.
    if (!transport->selected_candidate_pair_id.is_defined()) continue;
    const auto* pair =
        report.GetAs<webrtc::RTCIceCandidatePairStats>(*transport->selected_candidate_pair_id);
    if (pair == nullptr) continue;
    // Read before the candidates are looked up, so a missing candidate does not cost the round
    // trip.
    if (pair->current_round_trip_time.is_defined()) {
      statistics->round_trip_s = *pair->current_round_trip_time;
    }
    const webrtc::RTCIceCandidateStats* local = FindCandidate(report, pair->local_candidate_id);
    const webrtc::RTCIceCandidateStats* remote = FindCandidate(report, pair->remote_candidate_id);
    // Both ends or nothing: a half-filled pair would appear in the labels as an empty endpoint.
    if (local != nullptr && remote != nullptr) {
      statistics->candidate_pair = CandidatePair{EndpointOf(*local), EndpointOf(*remote),
                                                 local->protocol.ValueOrDefault(std::string())};
    }
    // The call's sections share one transport (they are bundled): the
    // first with a pair is it.
    return;
  }
}

}  // namespace

// `report` may be null, in which case only the device's counts are filled in. Each call starts
// from a fresh CallStatistics, which matters because ReadRtp adds to the fields: reusing an object
// would count the streams twice.
CallStatistics ReadCallStatistics(const webrtc::BridgeCounts& device,
                                  const webrtc::RTCStatsReport* report) {
  CallStatistics statistics;
  statistics.device = device;
  if (report != nullptr) {
    ReadRtp(*report, &statistics);
    ReadCandidatePair(*report, &statistics);
  }
  return statistics;
}

}  // namespace peergate
