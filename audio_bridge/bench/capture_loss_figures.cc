// What the capture side makes of a bad link, on speech: the capture clock
// with the codec's concealment and the recovery gain limit, fed with the
// arrival times of the device simulator's impairment (the same LinkImpairment
// as devicesim --loss/--jitter/--seed) on a simulated clock, against the
// loss-free decode of the same frames.
//
//   capture_loss_figures SPEECH.wav [LOSS_PERCENT [JITTER_MS [SEED]]]
//
// SPEECH.wav: 48 kHz mono (bench/README.md says how to make one with
// espeak-ng). Defaults: 5 % loss, 15 ms jitter, seed 1.
//
// Printed, each against the loss-free decode (and how many losses the clock
// did not see, from the arrival times, so that the frame after went out in
// the lost one's slot):
//  - the SNR of the whole stream as the engine gets it, the frames of each
//    tick set against the frames they stand for (a concealed frame for the
//    one it replaces; frames put in or faded out to move the queue's delay
//    stand for none and are left out);
//  - the peak of the first good frame after each concealed run or lost
//    frame, in dB above the loss-free frame's (frames whose loss-free peak
//    is under -60 dBFS are left out, as their ratios say nothing about
//    loudness);
//  - the same two on the loss mask alone (no jitter, no clock): the codec
//    concealing, concealing with the gain limit, and skipping the lost
//    frames (silence, no decoder call) as the bridge did before.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio_bridge/bench/link_coded_speech.h"
#include "audio_bridge/capture_clock.h"
#include "audio_bridge/link_frame_decoder.h"
#include "audio_bridge/recovery_gain_limit.h"
#include "audio_bridge/testing/manual_device_clock.h"
#include "celt/celt.h"
#include "device_link/link_format.h"
#include "tools/devicesim/link_impairment.h"

namespace webrtc {
namespace {

constexpr int kFrame = device_link::kFrameSamples;
constexpr int kQuietestPeak = 33;  // -60 dBFS
using Pcm = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

int Peak(const Pcm& pcm) {
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Notes which frames it decodes (by their place in the sent stream) and
// which ticks it conceals, for setting the output against the loss-free one.
class NotingDecoder : public CaptureFrameDecoder {
 public:
  NotingDecoder(const std::vector<Bytes>& frames, std::unique_ptr<LinkFrameDecoder> decoder)
      : frames_(frames), decoder_(std::move(decoder)) {}
  int Decode(const uint8_t* frame, int16_t* pcm) override {
    // Frames come in order: the first one from here on with these bytes.
    size_t k = next_;
    while (k < frames_.size() && !std::equal(frames_[k].begin(), frames_[k].end(), frame)) ++k;
    next_ = k + 1;
    tick_.push_back(static_cast<int>(k));
    return decoder_->Decode(frame, pcm);
  }
  int Conceal(int16_t* pcm) override {
    tick_.push_back(-1);
    return decoder_->Conceal(pcm);
  }
  std::vector<int> TakeTick() { return std::move(tick_); }

 private:
  const std::vector<Bytes>& frames_;
  std::unique_ptr<LinkFrameDecoder> decoder_;
  size_t next_ = 0;
  std::vector<int> tick_;
};

struct Figures {
  double snr_db = 0;
  double worst_first_db = -99;
  int first_frames = 0;
  int first_above_3db = 0;
};

// Each delivered frame with the loss-free frame it stands for (-1: none).
Figures Measure(const std::vector<Pcm>& out, const std::vector<int>& stands_for,
                const std::vector<bool>& first_good, const std::vector<Pcm>& loss_free) {
  Figures figures;
  double signal = 0, error = 0;
  for (size_t j = 0; j < out.size(); ++j) {
    if (stands_for[j] < 0) continue;
    const Pcm& ref = loss_free[stands_for[j]];
    for (int i = 0; i < kFrame; ++i) {
      signal += static_cast<double>(ref[i]) * ref[i];
      error += std::pow(static_cast<double>(ref[i]) - out[j][i], 2);
    }
    if (first_good[j] && Peak(ref) >= kQuietestPeak) {
      const double db = 20 * std::log10(std::max(Peak(out[j]), 1) / static_cast<double>(Peak(ref)));
      figures.worst_first_db = std::max(figures.worst_first_db, db);
      ++figures.first_frames;
      if (db > 3) ++figures.first_above_3db;
    }
  }
  figures.snr_db = 10 * std::log10(signal / std::max(error, 1.0));
  return figures;
}

enum class Recovery { kConceal, kConcealAndLimit, kSkip };

// The loss mask alone, frame for frame.
Figures OnTheMask(const std::vector<Bytes>& frames, const std::vector<bool>& lost,
                  const std::vector<Pcm>& loss_free, Recovery recovery) {
  std::unique_ptr<LinkFrameDecoder> decoder;
  LinkFrameDecoder::Create(&decoder);
  RecoveryGainLimit limit;
  std::vector<Pcm> out(frames.size(), Pcm(kFrame, 0));
  std::vector<int> stands_for(frames.size());
  std::vector<bool> first_good(frames.size(), false);
  for (size_t k = 0; k < frames.size(); ++k) {
    stands_for[k] = static_cast<int>(k);
    first_good[k] = k > 0 && !lost[k] && lost[k - 1];
    if (lost[k]) {
      if (recovery == Recovery::kSkip) continue;
      decoder->Conceal(out[k].data());
      limit.OnConcealed(out[k].data());
    } else {
      decoder->Decode(frames[k].data(), out[k].data());
      if (recovery == Recovery::kConcealAndLimit) limit.OnDecoded(out[k].data());
    }
  }
  return Measure(out, stands_for, first_good, loss_free);
}

void Print(const char* what, const Figures& f) {
  std::printf("%-58s SNR %5.1f dB   first good frame: worst %+5.1f dB, %d of %d above +3 dB\n",
              what, f.snr_db, f.worst_first_db, f.first_above_3db, f.first_frames);
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SPEECH.wav [LOSS_PERCENT [JITTER_MS [SEED]]]\n", argv[0]);
    return 2;
  }
  peergate::LinkImpairmentSettings settings;
  settings.loss_percent = argc > 2 ? std::atof(argv[2]) : 5;
  settings.jitter_ms = argc > 3 ? std::atof(argv[3]) : 15;
  settings.seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;

  LinkCodedSpeech speech;
  std::string error;
  if (!ReadLinkCodedSpeech(argv[1], &speech, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<Bytes>& frames = speech.frames;
  const std::vector<Pcm>& loss_free = speech.decoded;

  // The device's arrival times through the impairment, as devicesim sends.
  peergate::LinkImpairment impairment(settings);
  std::vector<bool> lost(frames.size());
  std::vector<int64_t> arrival_us(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    const int64_t departure_ns =
        impairment.Departure(static_cast<int64_t>(k) * device_link::kFramePeriodUs * 1000);
    lost[k] = departure_ns < 0;
    arrival_us[k] = 3000 + departure_ns / 1000;
  }

  ManualDeviceClock time(0);
  std::unique_ptr<LinkFrameDecoder> link_decoder;
  LinkFrameDecoder::Create(&link_decoder);
  NotingDecoder decoder(frames, std::move(link_decoder));
  CaptureClock clock(time);
  clock.Start(&decoder);
  std::vector<Pcm> out;
  std::vector<std::vector<int>> ticks;
  size_t next = 0;
  while (next < frames.size() || !clock.QueueEmpty()) {
    while (next < frames.size() && lost[next]) ++next;
    const int64_t due_us = clock.NextDueUs();
    if (next < frames.size() && arrival_us[next] <= due_us) {
      time.AdvanceTo(arrival_us[next]);
      clock.OnFrame(frames[next++].data());
    } else if (due_us != INT64_MAX) {
      time.AdvanceTo(due_us);
      out.emplace_back(kFrame);
      clock.DeliverDue(out.back().data());
      ticks.push_back(decoder.TakeTick());
    }
  }

  // What each tick stands for: a decoded frame for itself; the concealed
  // ticks between decoded frames p and q for the frames lost in between, as
  // many as there are; the rest for nothing.
  std::vector<int> stands_for(out.size(), -1);
  std::vector<bool> first_good(out.size(), false);
  std::vector<bool> first_good_seen(out.size(), false);
  int previous = -1;
  int after_loss = 0;
  int unseen_losses = 0;
  size_t j = 0;
  while (j < ticks.size()) {
    if (ticks[j].size() == 1 && ticks[j][0] >= 0) {
      // A frame whose forerunner the link lost counts whether or not the
      // clock saw the loss; unseen, it went out straight after the frame
      // before the loss.
      if (ticks[j][0] > 0 && lost[ticks[j][0] - 1]) {
        first_good[j] = true;
        ++after_loss;
        if (previous >= 0 && j > 0 && ticks[j - 1].back() == previous) {
          ++unseen_losses;
        } else {
          first_good_seen[j] = true;
        }
      }
      stands_for[j] = previous = ticks[j][0];
      ++j;
      continue;
    }
    if (ticks[j].size() > 1) {  // faded out into the next: a time step, no source
      previous = ticks[j].back();
      ++j;
      continue;
    }
    size_t end = j;
    while (end < ticks.size() && ticks[end].size() == 1 && ticks[end][0] < 0) ++end;
    const int following = end < ticks.size() ? ticks[end].front() : static_cast<int>(frames.size());
    for (int k = previous + 1; k < following && j < end; ++k) {
      if (lost[k]) stands_for[j++] = k;
    }
    j = end;
    if (end < ticks.size() && ticks[end].size() == 1) first_good[end] = first_good_seen[end] = true;
  }

  const CaptureCounters counters = clock.counters();
  std::printf("%zu frames of speech, %.1f %% loss (%ld frames), %.0f ms jitter, seed %llu\n",
              frames.size(), settings.loss_percent,
              static_cast<long>(std::count(lost.begin(), lost.end(), true)), settings.jitter_ms,
              static_cast<unsigned long long>(settings.seed));
  std::printf("capture clock: %s\n", FormatCaptureCounters(counters).c_str());
  std::printf(
      "frames after a loss: %d, of them %d straight after the frame before it "
      "(the loss not seen)\n",
      after_loss, unseen_losses);
  Print("bridge (capture clock, concealment, gain limit)",
        Measure(out, stands_for, first_good, loss_free));
  Print("bridge, first good frames after the losses it saw",
        Measure(out, stands_for, first_good_seen, loss_free));
  Print("loss mask alone: codec concealment with the gain limit",
        OnTheMask(frames, lost, loss_free, Recovery::kConcealAndLimit));
  Print("loss mask alone: codec concealment",
        OnTheMask(frames, lost, loss_free, Recovery::kConceal));
  Print("loss mask alone: skipped (silence, as before)",
        OnTheMask(frames, lost, loss_free, Recovery::kSkip));
  return 0;
}

}  // namespace
}  // namespace webrtc

int main(int argc, char** argv) {
  return webrtc::Main(argc, argv);
}
