// What each Opus setting toward the browser costs and what it keeps of the
// device's voice, on speech, with libopus itself (the library's wrapper can
// set neither the restricted-low-delay mode nor keep out of the way):
//
//   opus_choice_figures SPEECH [OUT_DIR [PASSES]]
//
// SPEECH: 48 kHz mono, WAV or raw s16 (the codec vectors' speech.s16, or
// bench/speech_wav.py's). It goes through the link's CELT coder first, as the
// device's voice does: that decode is the reference, and what the engine
// hands the encoder. Each choice then encodes it in 10 and 20 ms frames,
// mono, 32 kbit/s VBR, FEC and DTX off, and its packets are decoded back.
//
// Printed per choice and frame length:
//  - CPU: microseconds of encoding per 10 ms of audio, the fastest and the
//    median of PASSES passes over the whole file (default 30), the choices
//    interleaved pass by pass so that the machine's load falls on all alike;
//  - delay: the encoder's look-ahead (OPUS_GET_LOOKAHEAD), the lag at which
//    the decode matches the reference best (the two should agree), and the
//    frame length, which the packet waits for;
//  - quality against the reference: SNR, segmental SNR (10 ms segments above
//    -50 dBFS, each clamped to -10..35 dB) and log-spectral distance (20 ms
//    Hann windows above -50 dBFS, 50 Hz to 20 kHz, dB);
//  - the packets' modes (CELT-only, hybrid, SILK-only, from the TOC byte) and
//    the bit rate.
// And two checks of settings the gateway leaves off: whether in-band FEC at
// 0 % expected loss changes a single byte, and how many frames DTX would
// drop.
//
// With OUT_DIR, WAVs of the reference and of every decode (lined up by the
// look-ahead) go there, for listening.
#include <opus/opus.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio_bridge/bench/link_coded_speech.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_writer.h"

namespace {

constexpr int kRateHz = device_link::kSampleRateHz;
constexpr int kBlock = device_link::kFrameSamples;  // 10 ms
constexpr int kBitrate = 32000;
constexpr int kMaxPacketBytes = 4000;
constexpr double kQuietDbfs = -50;
using Pcm = std::vector<int16_t>;

struct Choice {
  const char* name;
  int application;
  int complexity;
};
const Choice kChoices[] = {
    {"voip-c9", OPUS_APPLICATION_VOIP, 9},
    {"voip-c5", OPUS_APPLICATION_VOIP, 5},
    {"lowdelay-c5", OPUS_APPLICATION_RESTRICTED_LOWDELAY, 5},
    {"lowdelay-c9", OPUS_APPLICATION_RESTRICTED_LOWDELAY, 9},
};
const int kFrameMs[] = {10, 20};

struct EncoderDeleter {
  void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};
using Encoder = std::unique_ptr<OpusEncoder, EncoderDeleter>;

Encoder MakeEncoder(const Choice& choice, bool fec, bool dtx) {
  int error = OPUS_OK;
  Encoder encoder(opus_encoder_create(kRateHz, 1, choice.application, &error));
  if (error != OPUS_OK) {
    std::fprintf(stderr, "opus_encoder_create: %s\n", opus_strerror(error));
    std::exit(1);
  }
  opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(choice.complexity));
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(kBitrate));
  opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(1));
  opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(fec ? 1 : 0));
  opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(0));
  opus_encoder_ctl(encoder.get(), OPUS_SET_DTX(dtx ? 1 : 0));
  return encoder;
}

// The packets of the whole signal (a short last frame is not coded).
std::vector<std::vector<uint8_t>> EncodeAll(OpusEncoder* encoder, const Pcm& pcm, int frame) {
  std::vector<std::vector<uint8_t>> packets;
  uint8_t packet[kMaxPacketBytes];
  for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
    const int bytes = opus_encode(encoder, &pcm[at], frame, packet, kMaxPacketBytes);
    if (bytes < 0) {
      std::fprintf(stderr, "opus_encode: %s\n", opus_strerror(bytes));
      std::exit(1);
    }
    packets.emplace_back(packet, packet + bytes);
  }
  return packets;
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

Pcm DecodeAll(const std::vector<std::vector<uint8_t>>& packets, int frame) {
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(kRateHz, 1, &error);
  Pcm out;
  Pcm chunk(frame);
  for (const auto& packet : packets) {
    const int got = opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()),
                                chunk.data(), frame, 0);
    out.insert(out.end(), chunk.begin(), chunk.begin() + std::max(got, 0));
  }
  opus_decoder_destroy(decoder);
  return out;
}

double EnergyDbfs(const int16_t* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(sum / n / (32768.0 * 32768.0) + 1e-20);
}

// The lag (in samples, 0 to 1,000) at which `decoded` lines up with `reference`.
int BestLag(const Pcm& reference, const Pcm& decoded) {
  int best = 0;
  double best_score = -1e300;
  for (int lag = 0; lag <= 1000; ++lag) {
    double score = 0;
    const size_t n = std::min(reference.size(), decoded.size() - lag);
    for (size_t i = 0; i < n; ++i) score += static_cast<double>(reference[i]) * decoded[i + lag];
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  return best;
}

struct Quality {
  double snr_db;
  double segmental_snr_db;
  double spectral_distance_db;
};

// `decoded` already lined up with `reference`.
Quality Compare(const Pcm& reference, const Pcm& decoded) {
  const size_t n = std::min(reference.size(), decoded.size());
  double signal = 0, noise = 0, segments = 0, segment_sum = 0;
  for (size_t at = 0; at + kBlock <= n; at += kBlock) {
    double s = 0, e = 0;
    for (int i = 0; i < kBlock; ++i) {
      const double r = reference[at + i], d = decoded[at + i];
      s += r * r;
      e += (r - d) * (r - d);
    }
    signal += s;
    noise += e;
    if (EnergyDbfs(&reference[at], kBlock) > kQuietDbfs) {
      segment_sum += std::clamp(10 * std::log10(s / (e + 1e-9)), -10.0, 35.0);
      ++segments;
    }
  }
  // Log-spectral distance over 20 ms Hann windows, by a direct DFT of the
  // bins from 50 Hz (bin 1) to 20 kHz (bin 400).
  constexpr int kWindow = 2 * kBlock;
  constexpr int kLastBin = 400;
  std::vector<double> window(kWindow), cosine(kWindow), sine(kWindow);
  for (int i = 0; i < kWindow; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kWindow);
    cosine[i] = std::cos(2 * M_PI * i / kWindow);
    sine[i] = std::sin(2 * M_PI * i / kWindow);
  }
  const auto power = [&](const int16_t* x, int bin) {
    double re = 0, im = 0;
    for (int i = 0; i < kWindow; ++i) {
      const int k = (bin * i) % kWindow;
      re += window[i] * x[i] * cosine[k];
      im -= window[i] * x[i] * sine[k];
    }
    return re * re + im * im;
  };
  double distance_sum = 0, windows = 0;
  for (size_t at = 0; at + kWindow <= n; at += kWindow) {
    if (EnergyDbfs(&reference[at], kWindow) <= kQuietDbfs) continue;
    double squares = 0;
    for (int bin = 1; bin <= kLastBin; ++bin) {
      const double difference =
          10 * std::log10((power(&reference[at], bin) + 1e3) / (power(&decoded[at], bin) + 1e3));
      squares += difference * difference;
    }
    distance_sum += std::sqrt(squares / kLastBin);
    ++windows;
  }
  return {10 * std::log10(signal / (noise + 1e-9)), segment_sum / std::max(segments, 1.0),
          distance_sum / std::max(windows, 1.0)};
}

void WriteWav(const std::string& path, const Pcm& pcm) {
  std::unique_ptr<peergate::PcmFileWriter> writer;
  std::string error;
  if (peergate::PcmFileWriter::Create(path, peergate::PcmContainer::kWithHeader, &writer, &error) !=
          0 ||
      writer->Write(pcm.data(), static_cast<int>(pcm.size())) != 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    std::exit(1);
  }
}

// What the engine gets: the speech through the link's CELT coder.
Pcm DeviceVoice(const char* path) {
  webrtc::LinkCodedSpeech speech;
  std::string error;
  if (!webrtc::ReadLinkCodedSpeech(path, &speech, &error)) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    std::exit(1);
  }
  Pcm voice;
  for (const Pcm& frame : speech.decoded) voice.insert(voice.end(), frame.begin(), frame.end());
  return voice;
}

const char* ModeOf(uint8_t toc) {
  const int config = toc >> 3;
  return config >= 16 ? "celt" : config >= 12 ? "hybrid" : "silk";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: opus_choice_figures SPEECH [OUT_DIR [PASSES]]\n");
    return 2;
  }
  const std::string out_dir = argc > 2 ? argv[2] : "";
  const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
  const Pcm voice = DeviceVoice(argv[1]);
  const double blocks = static_cast<double>(voice.size() / kBlock);
  std::printf("speech: %s, %.2f s through the link's CELT coder; %d passes\n", argv[1],
              voice.size() / static_cast<double>(kRateHz), passes);
  if (!out_dir.empty()) WriteWav(out_dir + "/device.wav", voice);

  struct Run {
    const Choice* choice;
    int frame_ms;
    std::vector<double> us_per_10ms;
  };
  std::vector<Run> runs;
  for (const Choice& choice : kChoices) {
    for (const int frame_ms : kFrameMs) runs.push_back({&choice, frame_ms, {}});
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (Run& run : runs) {
      Encoder encoder = MakeEncoder(*run.choice, false, false);
      const double start = CpuSeconds();
      EncodeAll(encoder.get(), voice, run.frame_ms * kRateHz / 1000);
      run.us_per_10ms.push_back((CpuSeconds() - start) * 1e6 / blocks);
    }
  }

  std::printf("\n%-12s %5s %8s %8s %9s %7s %7s %8s %8s %7s %6s %s\n", "choice", "frame", "us/10ms",
              "(median)", "lookahead", "lag", "SNR", "segSNR", "LSD", "kbit/s", "celt%", "modes");
  for (Run& run : runs) {
    const int frame = run.frame_ms * kRateHz / 1000;
    Encoder encoder = MakeEncoder(*run.choice, false, false);
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
    const auto packets = EncodeAll(encoder.get(), voice, frame);
    const Pcm decoded = DecodeAll(packets, frame);
    const int lag = BestLag(voice, decoded);
    const Pcm aligned(decoded.begin() + lookahead, decoded.end());
    const Quality quality = Compare(voice, aligned);
    size_t bytes = 0, celt = 0;
    std::string modes;
    for (const auto& packet : packets) {
      bytes += packet.size();
      celt += std::string(ModeOf(packet[0])) == "celt";
      const std::string mode = ModeOf(packet[0]);
      if (modes.find(mode) == std::string::npos) modes += (modes.empty() ? "" : ",") + mode;
    }
    std::sort(run.us_per_10ms.begin(), run.us_per_10ms.end());
    std::printf(
        "%-12s %3d ms %8.1f %8.1f %6.2f ms %4.2f ms %5.1f dB %5.1f dB %5.2f dB %7.1f %5.0f%% %s\n",
        run.choice->name, run.frame_ms, run.us_per_10ms.front(),
        run.us_per_10ms[run.us_per_10ms.size() / 2], lookahead * 1000.0 / kRateHz,
        lag * 1000.0 / kRateHz, quality.snr_db, quality.segmental_snr_db,
        quality.spectral_distance_db, 8.0 * bytes / (packets.size() * run.frame_ms / 1000.0) / 1000,
        100.0 * celt / packets.size(), modes.c_str());
    if (!out_dir.empty()) {
      WriteWav(out_dir + "/" + run.choice->name + "-" + std::to_string(run.frame_ms) + "ms.wav",
               aligned);
    }
  }

  std::printf("\nin-band FEC at 0 %% expected loss, 10 ms frames:\n");
  for (const Choice& choice : kChoices) {
    Encoder off = MakeEncoder(choice, false, false);
    Encoder on = MakeEncoder(choice, true, false);
    const bool same = EncodeAll(off.get(), voice, kBlock) == EncodeAll(on.get(), voice, kBlock);
    std::printf("  %-12s %s\n", choice.name,
                same ? "every packet byte for byte as without" : "packets differ");
  }
  std::printf("DTX on, 10 ms frames (frames of 2 bytes or less are not sent):\n");
  for (const Choice& choice : kChoices) {
    Encoder dtx = MakeEncoder(choice, false, true);
    const auto packets = EncodeAll(dtx.get(), voice, kBlock);
    const auto dropped = std::count_if(packets.begin(), packets.end(),
                                       [](const auto& packet) { return packet.size() <= 2; });
    std::printf("  %-12s %ld of %zu frames dropped\n", choice.name, static_cast<long>(dropped),
                packets.size());
  }
  return 0;
}
