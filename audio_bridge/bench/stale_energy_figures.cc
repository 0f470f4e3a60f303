// What the codec's stale band energies cost the frames after a loss, and how
// much of it any estimate made on the decoder's side could win back:
//
//   stale_energy_figures INPUT
//
// INPUT as for capture_loss_figures. On each link profile (seeds 1 to 5, the
// losses of LinkImpairment) the codec's concealment alone (every lost frame
// concealed in its own slot, as capture_loss_figures' "codec alone") runs
// with the band energies (oldBandE) before the first good frame after each
// run of losses set four ways:
//  - stale: left as the codec leaves them, the last good frame's;
//  - the encoder's: what the encoder held after the lost frames (the
//    loss-free decode's), which no decoder can know: what an exact estimate
//    would reach;
//  - fitted: the stale ones moved by the best linear combination of what the
//    first good frame and the one after it tell of the lost frames' energies,
//    fitted by least squares to the encoder's on these very runs (so no
//    estimate of that form does better on other audio);
//  - steady: what the first good frame tells if the audio held steady across
//    the loss.
// Each is judged as capture_loss_figures judges (LossGoalFigures), the five
// seeds pooled. Also printed: the fitted weights and the band energies'
// error before and after the fit.
//
// Why so little is to be had: an inter frame codes each band's energy as a
// residual from 0.8 of the band's energy in the frame before (A 5.2), so its
// bits fix E = 0.8 E_before + R, with R known to the decoder whatever its
// state. The frames after a loss therefore tell the lost frame's energy only
// through how far the audio moved from frame to frame: a prior on that
// (speech moves little in 10 ms) weighs the lost energy with (1 - 0.8) = 0.2,
// so its spread comes in 5 times wider than the prior on the lost frame
// itself (the last one heard), and the frames after add as little each.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_bridge/bench/capture_loss_goal.h"
#include "audio_bridge/bench/link_coded_speech.h"
#include "celt/celt.h"
#include "celt/decoder.h"
#include "celt/frame_trace.h"
#include "celt/mode.h"
#include "device_link/link_format.h"
#include "tools/devicesim/link_impairment.h"

namespace webrtc {
namespace {

constexpr int kFrame = device_link::kFrameSamples;
constexpr int kBands = 21;
// The inter frames' prediction weight, and the floor of the band energies.
constexpr float kAlpha = 0.8f;
constexpr float kFloor = -7;
// Runs of this many losses or more share one fit.
constexpr int kLongestFittedRun = 4;
using Energies = std::array<float, kBands>;

const celt081::Mode& LinkMode() {
  static celt081::Mode mode;
  static const bool made =
      celt081::mode_init(&mode, device_link::kSampleRateHz, kFrame) == CELT_OK;
  if (!made) std::abort();
  return mode;
}

// Decodes one frame, tracing it: its intra flag and its band energies.
struct Decoded {
  bool intra = false;
  Energies before_floor = {};  // oldBandE before the floor
  Energies after = {};         // oldBandE, the next frame's prediction
};

Decoded DecodeTraced(celt081::Decoder& decoder, const std::vector<uint8_t>& frame, int16_t* pcm) {
  celt081::FrameTrace trace;
  decoder.decode(frame.data(), static_cast<int>(frame.size()), pcm, kFrame, &trace);
  Decoded decoded;
  decoded.intra = trace.values["intra_ener"] != 0;
  const std::vector<float>& before_floor = trace.float_arrays["oldBandE_finalise"];
  const std::vector<float>& after = trace.float_arrays["oldBandE"];
  std::copy(before_floor.begin(), before_floor.end(), decoded.before_floor.begin());
  std::copy(after.begin(), after.end(), decoded.after.begin());
  return decoded;
}

// The part of a frame's band energies that does not depend on the state it
// was decoded from: E = alpha E_before + R.
Energies Residual(const Decoded& decoded, const Energies& before) {
  Energies residual;
  const float alpha = decoded.intra ? 0 : kAlpha;
  for (int i = 0; i < kBands; ++i) residual[i] = decoded.before_floor[i] - alpha * before[i];
  return residual;
}

// A run of losses, at its first good frame: what the decoder holds, what the
// encoder held, and what the first good frame and the one after it tell.
struct LossRun {
  int first_good = 0;
  int lost = 0;
  bool intra = false;
  bool has_second = false;
  Energies stale = {}, encoder = {};
  // 5 R1 and (5 R2 - R1) / 0.8: the lost frame's energies if the audio held
  // steady from it into the first good frame, and from there into the next.
  Energies steady_first = {}, steady_second = {};
};

// The linear estimate: stale + w1 (steady_first - stale) + w2 (steady_second
// - stale), weights per run length.
struct Weights {
  double first = 0, second = 0;
};

enum class Estimate { kStale, kEncoder, kFitted, kSteady };

struct Stream {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<Pcm> loss_free;
  std::vector<Energies> encoder;  // after each frame
};

std::vector<bool> LossMask(size_t frames, const std::string& profile, uint64_t seed) {
  peergate::LinkImpairmentSettings settings;
  peergate::SetLinkProfile(profile, &settings);
  settings.seed = seed;
  peergate::LinkImpairment impairment(settings);
  std::vector<bool> lost(frames);
  for (size_t k = 0; k < frames; ++k) {
    lost[k] = impairment.Departure(static_cast<int64_t>(k) * device_link::kFramePeriodUs * 1000) < 0;
  }
  return lost;
}

LossRun Observe(const Stream& stream, const std::vector<bool>& lost, const celt081::Decoder& state,
                int first_good, int run) {
  LossRun loss_run;
  loss_run.first_good = first_good;
  loss_run.lost = run;
  std::copy(state.band_energies(), state.band_energies() + kBands, loss_run.stale.begin());
  loss_run.encoder = stream.encoder[first_good - 1];
  celt081::Decoder trial(LinkMode());
  trial.copy_state_from(state);
  Pcm pcm(kFrame);
  const Decoded first = DecodeTraced(trial, stream.frames[first_good], pcm.data());
  loss_run.intra = first.intra;
  const Energies r1 = Residual(first, loss_run.stale);
  for (int i = 0; i < kBands; ++i) loss_run.steady_first[i] = r1[i] / (1 - kAlpha);
  const size_t second_good = static_cast<size_t>(first_good) + 1;
  if (second_good < stream.frames.size() && !lost[second_good]) {
    const Decoded second = DecodeTraced(trial, stream.frames[second_good], pcm.data());
    const Energies r2 = Residual(second, first.after);
    loss_run.has_second = !second.intra;
    for (int i = 0; i < kBands; ++i) {
      loss_run.steady_second[i] = (r2[i] / (1 - kAlpha) - r1[i]) / kAlpha;
    }
  }
  return loss_run;
}

Energies Estimated(const LossRun& run, Estimate estimate, const std::vector<Weights>& weights) {
  Energies energies = run.stale;
  for (int i = 0; i < kBands; ++i) {
    float value = run.stale[i];
    if (estimate == Estimate::kEncoder) {
      value = run.encoder[i];
    } else if (estimate == Estimate::kSteady) {
      value = run.steady_first[i];
    } else if (estimate == Estimate::kFitted && run.has_second) {
      const Weights& w = weights[std::min(run.lost, kLongestFittedRun)];
      value = static_cast<float>(run.stale[i] + w.first * (run.steady_first[i] - run.stale[i]) +
                                 w.second * (run.steady_second[i] - run.stale[i]));
    }
    energies[i] = std::max(kFloor, value);
  }
  return energies;
}

// The codec alone on the mask, the energies set by `estimate` before each
// first good frame; the runs seen, when asked for.
std::vector<Pcm> CodecAlone(const Stream& stream, const std::vector<bool>& lost, Estimate estimate,
                            const std::vector<Weights>& weights, std::vector<LossRun>* runs) {
  celt081::Decoder decoder(LinkMode());
  std::vector<Pcm> out;
  int run = 0;
  for (size_t k = 0; k < stream.frames.size(); ++k) {
    out.emplace_back(kFrame);
    if (lost[k]) {
      decoder.decode(nullptr, device_link::kCeltFrameBytes, out.back().data(), kFrame);
      ++run;
      continue;
    }
    if (run > 0 && k > static_cast<size_t>(run)) {
      const LossRun loss_run = Observe(stream, lost, decoder, static_cast<int>(k), run);
      const Energies energies = Estimated(loss_run, estimate, weights);
      std::copy(energies.begin(), energies.end(), decoder.band_energies());
      if (runs != nullptr) runs->push_back(loss_run);
    }
    decoder.decode(stream.frames[k].data(), device_link::kCeltFrameBytes, out.back().data(),
                   kFrame);
    run = 0;
  }
  return out;
}

// Least squares of (encoder - stale) on the two steady estimates' distances
// from stale, over the bands of inter first frames, per run length; and the
// error of the band energies before and after.
std::vector<Weights> Fit(const std::vector<LossRun>& runs, double* stale_rms, double* fitted_rms) {
  std::vector<std::array<double, 5>> sums(kLongestFittedRun + 1, std::array<double, 5>{});
  for (const LossRun& run : runs) {
    if (run.intra || !run.has_second) continue;
    std::array<double, 5>& s = sums[std::min(run.lost, kLongestFittedRun)];
    for (int i = 0; i < kBands; ++i) {
      const double x1 = run.steady_first[i] - run.stale[i];
      const double x2 = run.steady_second[i] - run.stale[i];
      const double y = run.encoder[i] - run.stale[i];
      s[0] += x1 * x1;
      s[1] += x1 * x2;
      s[2] += x2 * x2;
      s[3] += x1 * y;
      s[4] += x2 * y;
    }
  }
  std::vector<Weights> weights(kLongestFittedRun + 1);
  for (size_t k = 0; k < sums.size(); ++k) {
    const std::array<double, 5>& s = sums[k];
    const double det = s[0] * s[2] - s[1] * s[1];
    if (det > 0) weights[k] = {(s[3] * s[2] - s[4] * s[1]) / det, (s[4] * s[0] - s[3] * s[1]) / det};
  }
  double stale2 = 0, fitted2 = 0;
  int n = 0;
  for (const LossRun& run : runs) {
    if (run.intra || !run.has_second) continue;
    const Energies fitted = Estimated(run, Estimate::kFitted, weights);
    for (int i = 0; i < kBands; ++i) {
      stale2 += std::pow(run.encoder[i] - run.stale[i], 2);
      fitted2 += std::pow(run.encoder[i] - fitted[i], 2);
      ++n;
    }
  }
  *stale_rms = n > 0 ? std::sqrt(stale2 / n) : 0;
  *fitted_rms = n > 0 ? std::sqrt(fitted2 / n) : 0;
  return weights;
}

struct Pooled {
  int after_loss = 0, within = 0, above = 0, below = 0, concealed_above = 0;
  double snr_db = 0, segmental_snr_db = 0;
  int runs = 0;

  void Add(const LossGoalFigures& f) {
    after_loss += f.after_loss;
    within += f.after_loss_within_3db;
    above += f.after_loss_above_6db;
    below += f.after_loss_below_6db;
    concealed_above += f.concealed_above_6db;
    snr_db += f.snr_db;
    segmental_snr_db += f.segmental_snr_db;
    ++runs;
  }
};

int Main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INPUT\n", argv[0]);
    return 2;
  }
  LinkCodedSpeech speech;
  std::string error;
  if (!ReadLinkCodedSpeech(argv[1], &speech, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  Stream stream{speech.frames, speech.decoded, {}};
  celt081::Decoder loss_free(LinkMode());
  Pcm pcm(kFrame);
  for (const auto& frame : stream.frames) {
    stream.encoder.push_back(DecodeTraced(loss_free, frame, pcm.data()).after);
  }
  std::printf("%s: %zu frames; the two good frames after each run of losses, and the SNRs, "
              "as capture_loss_figures measures them (seeds 1 to 5 pooled)\n",
              argv[1], stream.frames.size());
  std::printf("| profile | band energies | within +-3 dB | above +6 / below -6 dB | "
              "concealed above +6 dB | SNR dB | segmental SNR dB |\n|---|---|---|---|---|---|---|\n");
  for (const char* profile : {"lan", "wifi", "bad"}) {
    std::vector<std::vector<bool>> masks;
    std::vector<LossRun> runs;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      masks.push_back(LossMask(stream.frames.size(), profile, seed));
      CodecAlone(stream, masks.back(), Estimate::kStale, {}, &runs);
    }
    double stale_rms = 0, fitted_rms = 0;
    const std::vector<Weights> weights = Fit(runs, &stale_rms, &fitted_rms);
    const int intra = static_cast<int>(
        std::count_if(runs.begin(), runs.end(), [](const LossRun& run) { return run.intra; }));
    struct Named {
      Estimate estimate;
      const char* name;
    };
    for (const Named& named : {Named{Estimate::kStale, "stale (the codec's)"},
                               Named{Estimate::kEncoder, "the encoder's (no decoder has them)"},
                               Named{Estimate::kFitted, "fitted to the encoder's"},
                               Named{Estimate::kSteady, "steady across the loss"}}) {
      Pooled pooled;
      for (const std::vector<bool>& lost : masks) {
        const std::vector<Pcm> out = CodecAlone(stream, lost, named.estimate, weights, nullptr);
        std::vector<TickSource> sources;
        for (size_t k = 0; k < out.size(); ++k) sources.push_back({static_cast<int>(k), lost[k]});
        pooled.Add(MeasureLossGoal(stream.loss_free, lost, out, sources));
      }
      std::printf("| %s | %s | %.1f %% | %d/%d | %d | %+.2f | %+.2f |\n", profile, named.name,
                  100.0 * pooled.within / std::max(pooled.after_loss, 1), pooled.above,
                  pooled.below, pooled.concealed_above, pooled.snr_db / pooled.runs,
                  pooled.segmental_snr_db / pooled.runs);
    }
    std::printf("  %s: %zu runs of losses, %d of them ended by an intra frame (exact already);"
                " weights (first, second good frame) by run length:",
                profile, runs.size(), intra);
    for (int k = 1; k <= kLongestFittedRun; ++k) {
      std::printf(" %d%s: %.3f, %.3f;", k, k == kLongestFittedRun ? "+" : "", weights[k].first,
                  weights[k].second);
    }
    std::printf(" band energy error (x 6 dB) stale %.2f, fitted %.2f\n", stale_rms, fitted_rms);
  }
  return 0;
}

}  // namespace
}  // namespace webrtc

int main(int argc, char** argv) {
  return webrtc::Main(argc, argv);
}
