// What concealment does to the decoded audio, against the loss-free decode,
// on the original's vectors (the full set beside the source tree, or the
// folder given as the argument):
//
//   celt_loss_figures [VECTORS_DIR]
//
// 1. Each plc vector (4 streams x 6 loss patterns): the largest difference
//    from the original's output, in LSB, and the SNR against it.
// 2. The 14 set a streams under each loss pattern: the peak of the first
//    good frame after each run of losses against the same frame of the
//    loss-free decode, concealing the lost frames and skipping them (no
//    decoder call, silence in their place). Frames whose loss-free peak is
//    below -60 dBFS are left out: their ratios say nothing about loudness.
// 3. The SNR of each whole set a stream against its loss-free decode under
//    the random mask, concealing and skipping.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "celt/celt.h"
#include "celt/testing/reference_mode.h"
#include "celt/testing/vector_files.h"

namespace {

constexpr int kFrameSize = celt081::testing::kFrameSamples;
constexpr int kFrameBytes = celt081::testing::kFrameBytes;
constexpr int kQuietestPeak = 33;  // -60 dBFS
const char* const kSignals[] = {"clicks",     "dc_tone",   "music",       "quiet_noise", "silence",
                                "sine1k_m40", "sine1k_m6", "sine440_m40", "sine440_m6",  "speech",
                                "square",     "sweep",     "switch",      "white_noise"};
const char* const kVectorStreams[] = {"speech", "music", "sine1k_m6", "switch"};
const char* const kPatterns[] = {"every10", "random5", "burst2", "burst5", "burst30", "first"};

enum class Loss { kNone, kConceal, kSkip };

// The whole stream decoded by a new decoder, mask[k] != 0 marking frame k lost.
std::vector<int16_t> decode(const std::vector<unsigned char>& stream,
                            const std::vector<unsigned char>& mask, Loss loss) {
  CELTMode* mode = celt_mode_create(celt081::testing::kSampleRateHz, kFrameSize, nullptr);
  CELTDecoder* decoder = celt_decoder_create(mode, 1, nullptr);
  const size_t frames = stream.size() / kFrameBytes;
  std::vector<int16_t> pcm(frames * kFrameSize);
  for (size_t f = 0; f < frames; f++) {
    const bool lost = loss != Loss::kNone && f < mask.size() && mask[f] != 0;
    if (lost && loss == Loss::kSkip) continue;
    const int ret = celt_decode(decoder, lost ? nullptr : &stream[f * kFrameBytes], kFrameBytes,
                                &pcm[f * kFrameSize], kFrameSize);
    if (ret != CELT_OK) {
      std::fprintf(stderr, "frame %zu: %s\n", f, celt_strerror(ret));
      std::exit(1);
    }
  }
  celt_decoder_destroy(decoder);
  celt_mode_destroy(mode);
  return pcm;
}

double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& pcm) {
  double signal = 0;
  double noise = 0;
  for (size_t k = 0; k < reference.size(); k++) {
    signal += static_cast<double>(reference[k]) * reference[k];
    noise += std::pow(static_cast<double>(pcm[k]) - reference[k], 2);
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

int frame_peak(const std::vector<int16_t>& pcm, size_t frame) {
  int peak = 0;
  for (int k = 0; k < kFrameSize; k++) peak = std::max(peak, std::abs(pcm[frame * kFrameSize + k]));
  return peak;
}

struct Worst {
  double db = -INFINITY;
  std::string where;
  void take(double value, const std::string& at) {
    if (value > db) {
      db = value;
      where = at;
    }
  }
};

class Figures {
 public:
  explicit Figures(std::string vectors) : vectors_(std::move(vectors)) {}

  std::vector<unsigned char> read(const std::string& relative) const {
    const std::vector<unsigned char> bytes = celt081::testing::read_bytes(vectors_ + "/" + relative);
    if (bytes.empty()) {
      std::fprintf(stderr, "cannot read %s/%s\n", vectors_.c_str(), relative.c_str());
      std::exit(1);
    }
    return bytes;
  }

  void against_the_original() const {
    std::printf("Against the original's output (plc vectors):\n");
    for (const char* signal : kVectorStreams) {
      const std::string stream = std::string(signal) + ".a";
      for (const char* pattern : kPatterns) {
        const std::vector<int16_t> ours =
            decode(read("streams/" + stream + ".bit"), mask(pattern), Loss::kConceal);
        const std::vector<int16_t> original = original_output(stream, pattern);
        int worst = 0;
        for (size_t k = 0; k < ours.size(); k++) {
          worst = std::max(worst, std::abs(ours[k] - original[k]));
        }
        if (worst == 0) {
          std::printf("  %-12s %-8s identical\n", stream.c_str(), pattern);
        } else {
          std::printf("  %-12s %-8s worst %d LSB, SNR %.1f dB\n", stream.c_str(), pattern, worst,
                      snr_db(original, ours));
        }
      }
    }
  }

  void first_good_frames() const {
    std::printf(
        "Peak of the first good frame after a loss, against the loss-free decode (set a):\n");
    for (const char* pattern : kPatterns) {
      const std::vector<unsigned char> lost = mask(pattern);
      Worst concealed;
      Worst skipped;
      int counted = 0;
      for (const char* signal : kSignals) {
        const std::vector<unsigned char> stream = read(std::string("streams/") + signal + ".a.bit");
        const std::vector<int16_t> clean = decode(stream, lost, Loss::kNone);
        const std::vector<int16_t> conceal = decode(stream, lost, Loss::kConceal);
        const std::vector<int16_t> skip = decode(stream, lost, Loss::kSkip);
        for (size_t f = 1; f < stream.size() / kFrameBytes && f < lost.size(); f++) {
          if (lost[f] != 0 || lost[f - 1] == 0) continue;
          const int reference = frame_peak(clean, f);
          if (reference < kQuietestPeak) continue;
          counted++;
          const std::string at = std::string(signal) + " frame " + std::to_string(f);
          concealed.take(20 * std::log10(static_cast<double>(frame_peak(conceal, f)) / reference),
                         at);
          skipped.take(20 * std::log10(static_cast<double>(frame_peak(skip, f)) / reference), at);
        }
      }
      std::printf("  %-8s %3d frames: concealed at most %+.1f dB (%s), skipped %+.1f dB (%s)\n",
                  pattern, counted, concealed.db, concealed.where.c_str(), skipped.db,
                  skipped.where.c_str());
    }
  }

  void random_mask_snr() const {
    std::printf("SNR against the loss-free decode, random5 mask (set a):\n");
    const std::vector<unsigned char> lost = mask("random5");
    for (const char* signal : kSignals) {
      const std::vector<unsigned char> stream = read(std::string("streams/") + signal + ".a.bit");
      const std::vector<int16_t> clean = decode(stream, lost, Loss::kNone);
      std::printf("  %-12s concealed %5.1f dB, skipped %5.1f dB\n", signal,
                  snr_db(clean, decode(stream, lost, Loss::kConceal)),
                  snr_db(clean, decode(stream, lost, Loss::kSkip)));
    }
  }

 private:
  std::vector<unsigned char> mask(const std::string& pattern) const {
    return read("plc/" + pattern + ".mask");
  }

  // The loss-free decode with the stored frames of the plc vector in place.
  std::vector<int16_t> original_output(const std::string& stream,
                                       const std::string& pattern) const {
    std::vector<int16_t> pcm = celt081::testing::pcm_of(read("streams/" + stream + ".dec.s16"));
    const std::string stem = "plc/" + stream + "." + pattern + ".frames";
    const std::vector<int16_t> stored = celt081::testing::pcm_of(read(stem + ".s16"));
    const std::vector<unsigned char> list = read(stem + ".txt");
    std::string text(list.begin(), list.end());
    size_t i = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const size_t frame = std::stoul(text.substr(at, end - at));
      std::copy(&stored[i * kFrameSize], &stored[(i + 1) * kFrameSize], &pcm[frame * kFrameSize]);
      i++;
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return pcm;
  }

  std::string vectors_;
};

}  // namespace

int main(int argc, char** argv) {
  const Figures figures(argc > 1 ? argv[1] : CELT_VECTORS_DIR);
  figures.against_the_original();
  figures.first_good_frames();
  figures.random_mask_snr();
  return 0;
}
