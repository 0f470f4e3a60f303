// What the capture side makes of a bad link: the capture clock with the
// codec's concealment and what the bridge does after a loss, fed with the
// arrival times of the device simulator's impairment (the same LinkImpairment
// and profiles as devicesim --profile) on a simulated clock, judged against
// the loss-free decode of the same frames and beside the codec's concealment
// alone on the same loss mask (every lost frame concealed in its own slot,
// no clock).
//
//   capture_loss_figures INPUT [--profile lan|wifi|bad] [--seed N]
//                              [--out DIR] [--before DIR]
//
// INPUT: 48 kHz mono, a WAV or raw s16 (.s16/.raw); it goes through the
// link's CELT coder with the device's settings. Without --profile all three
// profiles are run, without --seed the seeds 1 to 5.
//
// --out DIR writes, for one profile and seed into DIR itself and for several
// into DIR/PROFILE-SEED/:
//  - stream.bit: the device's 32-byte frames as sent, in order;
//  - lost.txt: the indices (from 0) of the frames the link lost, one a line;
//  - lossfree.wav: the loss-free decode (48 kHz, mono, 16-bit), 480 samples
//    per frame;
//  - output.wav: what the engine got, 480 samples per tick;
//  - frames.txt: one line per tick of output.wav: the index of the device
//    frame the tick stands for and how it was made ("decoded" or
//    "concealed"), or "- concealed" for a tick that stands for no frame (the
//    queue growing).
// --before DIR reads output.wav and frames.txt of another build's --out DIR
// (the same input, profiles and seeds; for one run also DIR/PROFILE-SEED/ of
// a --out of all) and prints its figures beside these.
//
// Printed per profile and seed (LossGoalFigures says how each is measured):
// the two good frames after each run of losses within +-3 dB of the
// loss-free level, above +6 dB and below -6 dB; concealed frames above
// +6 dB; lost frames no tick stands for; the SNR of the whole output and the
// segmental SNR of the lost frames and the five after each run; and whether
// the goal holds: at least 95 % within 3 dB, none beyond 6 dB, no concealed
// frame above +6 dB, both SNRs at least the codec's alone. Then one table
// row per run for docs/architecture.md. Exit status 0 when every run meets
// the goal, 3 when one misses it, 1 on an error, 2 on a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_bridge/bench/capture_loss_goal.h"
#include "audio_bridge/bench/link_coded_speech.h"
#include "audio_bridge/capture_clock.h"
#include "audio_bridge/link_frame_decoder.h"
#include "audio_bridge/testing/manual_device_clock.h"
#include "celt/celt.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_reader.h"
#include "tools/celtframe/pcm_file_writer.h"
#include "tools/devicesim/link_impairment.h"

namespace webrtc {
namespace {

constexpr int kFrame = device_link::kFrameSamples;
// Where the first frame's departure reaches the bridge.
constexpr int64_t kLinkDelayUs = 3000;
using Bytes = std::vector<uint8_t>;

// Notes which frames it decodes (by their place in the sent stream) and
// which ticks it conceals.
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

struct Output {
  std::vector<Pcm> ticks;
  std::vector<TickSource> sources;
};

// What each tick stands for, from the decoder's calls in it: a decoded frame
// for itself (a tick that faded one frame into the next, to bring the delay
// down, for the first of them); the concealed ticks between two decoded
// frames for the frames between them that nothing decoded, in order, as many
// as there are, and the rest for none.
std::vector<TickSource> SourcesOf(const std::vector<std::vector<int>>& calls, int frames) {
  std::vector<TickSource> sources(calls.size());
  int previous = -1;
  size_t j = 0;
  while (j < calls.size()) {
    if (!calls[j].empty() && calls[j].front() >= 0) {
      sources[j] = {calls[j].front(), false};
      for (int frame : calls[j]) previous = std::max(previous, frame);
      ++j;
      continue;
    }
    size_t end = j;
    while (end < calls.size() && (calls[end].empty() || calls[end].front() < 0)) ++end;
    const int following = end < calls.size() ? calls[end].front() : frames;
    for (int k = previous + 1; k < following && j < end; ++k) sources[j++] = {k, true};
    for (; j < end; ++j) sources[j] = {-1, true};
  }
  return sources;
}

// The capture clock on a simulated clock, fed at the impairment's arrival
// times.
Output ThroughTheClock(const std::vector<Bytes>& frames, const std::vector<bool>& lost,
                       const std::vector<int64_t>& arrival_us, CaptureCounters* counters) {
  ManualDeviceClock time(0);
  std::unique_ptr<LinkFrameDecoder> link_decoder;
  LinkFrameDecoder::Create(&link_decoder);
  NotingDecoder decoder(frames, std::move(link_decoder));
  CaptureClock clock(time);
  clock.Start(&decoder);
  Output output;
  std::vector<std::vector<int>> calls;
  size_t next = 0;
  while (next < frames.size() || !clock.QueueEmpty()) {
    while (next < frames.size() && lost[next]) ++next;
    const int64_t due_us = clock.NextDueUs();
    if (next < frames.size() && arrival_us[next] <= due_us) {
      time.AdvanceTo(arrival_us[next]);
      clock.OnFrame(frames[next++].data());
    } else if (due_us != INT64_MAX) {
      time.AdvanceTo(due_us);
      output.ticks.emplace_back(kFrame);
      clock.DeliverDue(output.ticks.back().data());
      calls.push_back(decoder.TakeTick());
    }
  }
  output.sources = SourcesOf(calls, static_cast<int>(frames.size()));
  *counters = clock.counters();
  return output;
}

// The loss mask alone, frame for frame: what the codec's concealment makes.
Output CodecAlone(const std::vector<Bytes>& frames, const std::vector<bool>& lost) {
  std::unique_ptr<LinkFrameDecoder> decoder;
  LinkFrameDecoder::Create(&decoder);
  Output output;
  for (size_t k = 0; k < frames.size(); ++k) {
    output.ticks.emplace_back(kFrame);
    if (lost[k]) {
      decoder->Conceal(output.ticks.back().data());
    } else {
      decoder->Decode(frames[k].data(), output.ticks.back().data());
    }
    output.sources.push_back({static_cast<int>(k), static_cast<bool>(lost[k])});
  }
  return output;
}

bool WriteWav(const std::string& path, const std::vector<Pcm>& frames) {
  std::unique_ptr<peergate::PcmFileWriter> writer;
  std::string error;
  if (peergate::PcmFileWriter::Create(path, peergate::PcmContainer::kWithHeader, &writer, &error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  for (const Pcm& frame : frames) {
    if (writer->Write(frame.data(), kFrame) != 0) return false;
  }
  return true;
}

bool WriteRun(const std::string& dir, const std::vector<Bytes>& frames, const std::vector<bool>& lost,
              const std::vector<Pcm>& loss_free, const Output& output) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::ofstream stream(dir + "/stream.bit", std::ios::binary);
  for (const Bytes& frame : frames) {
    stream.write(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
  std::ofstream lost_txt(dir + "/lost.txt");
  for (size_t k = 0; k < lost.size(); ++k) {
    if (lost[k]) lost_txt << k << "\n";
  }
  std::ofstream frames_txt(dir + "/frames.txt");
  for (const TickSource& source : output.sources) {
    if (source.frame >= 0) {
      frames_txt << source.frame;
    } else {
      frames_txt << "-";
    }
    frames_txt << (source.concealed ? " concealed\n" : " decoded\n");
  }
  const bool written = stream.good() && lost_txt.good() && frames_txt.good();
  return written && WriteWav(dir + "/lossfree.wav", loss_free) &&
         WriteWav(dir + "/output.wav", output.ticks);
}

// Another build's output.wav and frames.txt; nothing when they cannot be read.
std::optional<Output> ReadRun(const std::string& dir) {
  Output output;
  std::ifstream frames_txt(dir + "/frames.txt");
  std::string index, how;
  while (frames_txt >> index >> how) {
    output.sources.push_back({index == "-" ? -1 : std::atoi(index.c_str()), how == "concealed"});
  }
  std::unique_ptr<peergate::PcmFileReader> reader;
  std::string error;
  const std::string wav = dir + "/output.wav";
  if (output.sources.empty() ||
      peergate::PcmFileReader::Open(wav, peergate::PcmContainer::kWithHeader, &reader, &error) != 0) {
    std::fprintf(stderr, "%s: no output.wav and frames.txt to read %s\n", dir.c_str(),
                 error.c_str());
    return std::nullopt;
  }
  Pcm pcm(kFrame);
  while (reader->ReadFrame(pcm.data()) > 0) output.ticks.push_back(pcm);
  if (output.ticks.size() != output.sources.size()) {
    std::fprintf(stderr, "%s: output.wav has %zu ticks, frames.txt %zu\n", dir.c_str(),
                 output.ticks.size(), output.sources.size());
    return std::nullopt;
  }
  return output;
}

struct Row {
  std::string label;
  LossGoalFigures codec, after;
  std::optional<LossGoalFigures> before;
  bool met = false;
  std::optional<bool> before_met;
};

std::string Db(double db) {
  char text[16];
  std::snprintf(text, sizeof(text), "%+.1f", db);
  return text;
}

std::string Share(const LossGoalFigures& f) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f %%", 100 * f.WithinShare());
  return text;
}

std::string Count(int n) { return std::to_string(n); }

// One line of the block: the label, then the codec's, the before's and this
// build's value.
void PrintLine(const Row& row, const char* label, std::string (*value)(const LossGoalFigures&)) {
  std::printf("  %-44s %14s %14s %14s\n", label, value(row.codec).c_str(),
              row.before ? value(*row.before).c_str() : "", value(row.after).c_str());
}

void PrintBlock(const Row& row) {
  std::printf("  %-44s %14s %14s %14s\n", "", "codec alone", row.before ? "before" : "",
              "after");
  PrintLine(row, "two frames after a loss, judged", [](const LossGoalFigures& f) {
    return Count(f.after_loss);
  });
  PrintLine(row, "  within +-3 dB", [](const LossGoalFigures& f) { return Share(f); });
  PrintLine(row, "  above +6 dB / below -6 dB", [](const LossGoalFigures& f) {
    return Count(f.after_loss_above_6db) + " / " + Count(f.after_loss_below_6db);
  });
  PrintLine(row, "  highest / lowest (dB)", [](const LossGoalFigures& f) {
    return f.after_loss > 0 ? Db(f.after_loss_highest_db) + " / " + Db(f.after_loss_lowest_db)
                            : std::string("-");
  });
  PrintLine(row, "concealed frames, judged", [](const LossGoalFigures& f) {
    return Count(f.concealed);
  });
  PrintLine(row, "  above +6 dB / highest (dB)", [](const LossGoalFigures& f) {
    return Count(f.concealed_above_6db) + " / " +
           (f.concealed > 0 ? Db(f.concealed_highest_db) : std::string("-"));
  });
  PrintLine(row, "lost frames not concealed in their slot", [](const LossGoalFigures& f) {
    return Count(f.lost_without_tick);
  });
  PrintLine(row, "SNR (dB)", [](const LossGoalFigures& f) { return Db(f.snr_db); });
  PrintLine(row, "segmental SNR, lost and five after (dB)", [](const LossGoalFigures& f) {
    return Db(f.segmental_snr_db);
  });
}

// "codec, before -> after" for one figure of a row.
std::string Cell(const Row& row, std::string (*value)(const LossGoalFigures&)) {
  std::string cell = value(row.codec) + ", ";
  if (row.before) cell += value(*row.before) + " -> ";
  return cell + value(row.after);
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf(
      "\n| run | within +-3 dB | above +6 / below -6 dB | concealed above +6 dB | SNR dB | "
      "segmental SNR dB | goal |\n|---|---|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    std::string goal = row.met ? "yes" : "no";
    if (row.before_met) goal = std::string(*row.before_met ? "yes" : "no") + " -> " + goal;
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.label.c_str(),
                Cell(row, [](const LossGoalFigures& f) { return Share(f); }).c_str(),
                Cell(row,
                     [](const LossGoalFigures& f) {
                       return Count(f.after_loss_above_6db) + "/" + Count(f.after_loss_below_6db);
                     })
                    .c_str(),
                Cell(row, [](const LossGoalFigures& f) { return Count(f.concealed_above_6db); })
                    .c_str(),
                Cell(row, [](const LossGoalFigures& f) { return Db(f.snr_db); }).c_str(),
                Cell(row, [](const LossGoalFigures& f) { return Db(f.segmental_snr_db); }).c_str(),
                goal.c_str());
  }
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s INPUT [--profile %s] [--seed N] [--out DIR] [--before DIR]\n",
               program, peergate::kLinkProfileNames);
  return 2;
}

int Main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  std::vector<std::string> profiles;
  std::vector<uint64_t> seeds;
  std::string out_dir, before_dir;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(argv[0]);
    const std::string value = argv[++i];
    peergate::LinkImpairmentSettings ignored;
    if (option == "--profile" && peergate::SetLinkProfile(value, &ignored)) {
      profiles.push_back(value);
    } else if (option == "--seed" && !value.empty() &&
               value.find_first_not_of("0123456789") == std::string::npos) {
      seeds.push_back(std::strtoull(value.c_str(), nullptr, 10));
    } else if (option == "--out") {
      out_dir = value;
    } else if (option == "--before") {
      before_dir = value;
    } else {
      return Usage(argv[0]);
    }
  }
  if (profiles.empty()) profiles = {"lan", "wifi", "bad"};
  if (seeds.empty()) seeds = {1, 2, 3, 4, 5};
  const bool one_run = profiles.size() == 1 && seeds.size() == 1;

  LinkCodedSpeech speech;
  std::string error;
  if (!ReadLinkCodedSpeech(argv[1], &speech, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<Bytes>& frames = speech.frames;
  const std::vector<Pcm>& loss_free = speech.decoded;

  std::vector<Row> rows;
  bool all_met = true;
  for (const std::string& profile : profiles) {
    for (uint64_t seed : seeds) {
      peergate::LinkImpairmentSettings settings;
      peergate::SetLinkProfile(profile, &settings);
      settings.seed = seed;
      peergate::LinkImpairment impairment(settings);
      std::vector<bool> lost(frames.size());
      std::vector<int64_t> arrival_us(frames.size());
      for (size_t k = 0; k < frames.size(); ++k) {
        const int64_t departure_ns =
            impairment.Departure(static_cast<int64_t>(k) * device_link::kFramePeriodUs * 1000);
        lost[k] = departure_ns < 0;
        arrival_us[k] = kLinkDelayUs + departure_ns / 1000;
      }
      CaptureCounters counters;
      const Output output = ThroughTheClock(frames, lost, arrival_us, &counters);
      const Output codec = CodecAlone(frames, lost);

      Row row;
      row.label = profile + " " + std::to_string(seed);
      row.codec = MeasureLossGoal(loss_free, lost, codec.ticks, codec.sources);
      row.after = MeasureLossGoal(loss_free, lost, output.ticks, output.sources);
      std::string missed;
      row.met = MeetsLossGoal(row.after, row.codec, &missed);
      all_met = all_met && row.met;
      const std::string sub = one_run ? "" : "/" + profile + "-" + std::to_string(seed);
      if (!before_dir.empty()) {
        // One run reads DIR itself, or DIR/PROFILE-SEED/ of a --out of all.
        const std::string run_dir = "/" + profile + "-" + std::to_string(seed);
        const bool in_run_dir = !one_run || !std::filesystem::exists(before_dir + "/frames.txt");
        const std::optional<Output> before = ReadRun(before_dir + (in_run_dir ? run_dir : ""));
        if (!before) return 1;
        row.before = MeasureLossGoal(loss_free, lost, before->ticks, before->sources);
        std::string ignored;
        row.before_met = MeetsLossGoal(*row.before, row.codec, &ignored);
      }
      if (!out_dir.empty() && !WriteRun(out_dir + sub, frames, lost, loss_free, output)) {
        std::fprintf(stderr, "%s%s: could not write the files\n", out_dir.c_str(), sub.c_str());
        return 1;
      }

      std::printf("%s, seed %llu: %zu frames of %s, %ld lost, %.0f ms jitter\n", profile.c_str(),
                  static_cast<unsigned long long>(seed), frames.size(), argv[1],
                  static_cast<long>(std::count(lost.begin(), lost.end(), true)),
                  settings.jitter_ms);
      std::printf("  capture clock: %s\n", FormatCaptureCounters(counters).c_str());
      PrintBlock(row);
      std::printf("  goal: %s%s\n\n", row.met ? "met" : "missed: ", missed.c_str());
      rows.push_back(row);
    }
  }
  PrintTable(rows);
  return all_met ? 0 : 3;
}

}  // namespace
}  // namespace webrtc

int main(int argc, char** argv) {
  return webrtc::Main(argc, argv);
}
