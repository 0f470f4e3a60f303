/*
 * Checks the decoder against recordings of a reference decoder and then against its own rules for
 * odd input and lost frames. The recordings come in three strengths: full traces compared value by
 * value, per-frame digests of longer traces, and per-frame CRCs of the output alone. Streams are
 * plain runs of kFrameBytes-long frames, so frame f starts at byte f * kFrameBytes, and a decoder
 * has to be given them in order because its state carries over from one to the next. A null data
 * pointer stands for a lost frame. The remaining tests compare two decoders with each other, where
 * a reset, a copy or a loss must leave both producing the same samples.
 */
#include "celt/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "celt/celt.h"
#include "celt/testing/reference_digests.h"
#include "celt/testing/reference_mode.h"
#include "celt/testing/test_names.h"
#include "celt/testing/trace_compare.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

constexpr int kFrameBytes = testing::kFrameBytes;
constexpr int kFrameSize = testing::kFrameSamples;

using testing::standard_mode;

// Handed to compare_trace with each recorded line. The list is a namespace-scope object, so the
// array behind its braces lives as long as the program does; a list returned from a function would
// dangle.
const std::initializer_list<const char*> kRequiredKeys = {"flag_bits",
                                                          "intra_ener",
                                                          "has_pitch",
                                                          "isTransient",
                                                          "has_fold",
                                                          "shortBlocks",
                                                          "tell_flags",
                                                          "transient_shift",
                                                          "transient_time",
                                                          "mdct_weight_shift",
                                                          "mdct_weight_pos",
                                                          "pitch_index",
                                                          "gain_id",
                                                          "tell_header",
                                                          "budget",
                                                          "qi",
                                                          "qi_budget_exceeded",
                                                          "tell_coarse",
                                                          "tf_coded",
                                                          "tf_res_coded",
                                                          "tf_select",
                                                          "tf_res",
                                                          "tell_tf",
                                                          "alloc_lo",
                                                          "alloc_hi",
                                                          "alloc_interp",
                                                          "bits",
                                                          "pulses",
                                                          "fine_quant",
                                                          "fine_priority",
                                                          "fine_q2",
                                                          "tell_fine",
                                                          "B",
                                                          "spread",
                                                          "total_bits",
                                                          "tell_bands",
                                                          "tell_bands_frac",
                                                          "finalise_bits_left",
                                                          "finalise",
                                                          "tell_final",
                                                          "ret",
                                                          "oldBandE_coarse",
                                                          "oldBandE_fine",
                                                          "oldBandE_finalise",
                                                          "bandE",
                                                          "oldBandE"};

// Takes an int so that it serves both JSON numbers and int16_t samples. A sample that lands on a
// rail without being cut counts as clipped too, since the two cannot be told apart afterwards.
bool is_clipped(int sample) {
  return sample == 32767 || sample == -32768;
}

// Largest difference between our output and the reference's; -1 if the
// sample count differs. Where the original's output clips, float rounding
// differences are amplified far beyond an LSB, so such frames give 0.
int max_pcm_difference(const std::vector<int16_t>& ours, const Json::Value& reference) {
  if (reference.size() != ours.size()) return -1;
  // Only the reference is searched for clipping, and one clipped sample excuses the whole frame,
  // not just that sample.
  for (const Json::Value& v : reference) {
    if (is_clipped(v.asInt())) return 0;
  }
  int worst = 0;
  for (Json::ArrayIndex k = 0; k < reference.size(); k++) {
    // int16_t promotes to int before the subtraction, so even 32767 against -32767 gives 65534
    // without overflow.
    worst = std::max(worst, std::abs(ours[k] - reference[k].asInt()));
  }
  return worst;
}

// Both paths are relative to the vector directory. The stream supplies the input frames and the
// trace the values expected from them, so the two must belong together.
struct TraceCase {
  const char* trace;
  const char* stream;
};

// GoogleTest finds this by argument-dependent lookup and prints a parameter with it; without it a
// failure would show the struct as raw bytes.
void PrintTo(const TraceCase& c, std::ostream* out) {
  *out << c.trace;
}

// "traces/dec_speech.b.first40.jsonl.gz" -> "speech_b_first40".
std::string trace_case_name(const ::testing::TestParamInfo<TraceCase>& info) {
  // For the path above, "dec_" is found at 7, so the first cut keeps "speech.b.first40.jsonl.gz"
  // and the second stops at ".jsonl", leaving "speech.b.first40". Each trace path must therefore
  // contain "dec_".
  std::string trace = info.param.trace;
  trace = trace.substr(trace.find("dec_") + 4);
  // The dots have to go because GoogleTest accepts only letters, digits and underscores in a
  // parameter's name.
  return testing::test_name(trace.substr(0, trace.find(".jsonl")));
}

// Holds no state: each test builds its own decoder, so the cases can run in any order or alone.
class DecoderTraceTest : public ::testing::TestWithParam<TraceCase> {};

// Every integer the original coded or derived, every energy and every output
// sample, frame by frame, from a fresh decoder.
TEST_P(DecoderTraceTest, EveryFrameMatchesTheOriginal) {
  const std::vector<Json::Value> lines =
      testing::read_trace(testing::vector_path(GetParam().trace));
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path(GetParam().stream));
  // With no lines the loop below would run zero times and the test would pass without having
  // checked anything.
  ASSERT_FALSE(lines.empty());
  // Created outside the loop on purpose: the lines have to be decoded in sequence by one decoder,
  // since a frame's energies and output depend on the frames before it.
  Decoder decoder(standard_mode());
  FrameTrace trace;
  std::vector<int16_t> pcm(kFrameSize);
  for (const Json::Value& line : lines) {
    const int frame = line["frame"].asInt();
    // Guards the index into the stream: frame 39, for example, needs 40 * kFrameBytes bytes. The
    // cast keeps the comparison between signed values.
    ASSERT_LE((frame + 1) * kFrameBytes, static_cast<int>(stream.size()));
    ASSERT_EQ(
        decoder.decode(&stream[frame * kFrameBytes], kFrameBytes, pcm.data(), kFrameSize, &trace),
        CELT_OK);
    // An empty string means agreement; otherwise the text describes the difference and becomes the
    // failure message. The fatal assertion stops at the first bad frame, because later ones would
    // start from a state that has already diverged.
    const std::string diff = testing::compare_trace(trace, line, kRequiredKeys);
    ASSERT_EQ(diff, "") << "frame " << frame;
    // The samples may be off by one step, as float rounding can differ slightly; the digest tests
    // below compare CRCs and so leave no such room.
    ASSERT_LE(max_pcm_difference(pcm, line["pcm"]), 1) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, DecoderTraceTest,
    ::testing::Values(
        TraceCase{"traces/dec_speech.b.first40.jsonl.gz", "streams/speech.b.bit"},
        TraceCase{"traces/dec_clicks.a.jsonl.gz", "streams/clicks.a.bit"},
        TraceCase{"traces/dec_random_2000.first40.jsonl.gz", "robust/random_2000.bin"}),
    trace_case_name);

struct TraceDigestCase {
  const char* trace;    // in traces/decoder_crc32.txt
  const char* stream;   // the frames it decoded
  // Passed as it stands to decoded_output_crcs as a lookup name, whereas the stream goes through
  // vector_path and is read as a file.
  const char* decoded;  // their output, in decoded_crc32.txt
};

void PrintTo(const TraceDigestCase& c, std::ostream* out) {
  *out << c.trace;
}

class DecoderTraceDigestTest : public ::testing::TestWithParam<TraceDigestCase> {};

// The longer traces, kept as digests: per frame, everything the original
// coded and derived, its band energies bit for bit, and its output.
TEST_P(DecoderTraceDigestTest, EveryFrameIsTheOriginals) {
  const testing::TraceDigests& digests = testing::decoder_trace_digests();
  // A search instead of a direct lookup, so that a case missing from the digest file is reported
  // by name.
  const auto frames = digests.traces.find(GetParam().trace);
  ASSERT_NE(frames, digests.traces.end()) << "not in traces/decoder_crc32.txt";
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path(GetParam().stream));
  const std::vector<uint32_t>& output = testing::decoded_output_crcs(GetParam().decoded);
  ASSERT_FALSE(output.empty()) << "not in decoded_crc32.txt";
  Decoder decoder(standard_mode());
  FrameTrace trace;
  std::vector<int16_t> pcm(kFrameSize);
  int frame = 0;
  for (const testing::TraceFrameDigest& expected : frames->second) {
    // The digests must run 0, 1, 2 and so on without gaps, because the same counter also picks the
    // input bytes and the entry in the output CRCs.
    ASSERT_EQ(expected.frame, frame);
    ASSERT_LE((frame + 1) * kFrameBytes, static_cast<int>(stream.size()));
    ASSERT_EQ(
        decoder.decode(&stream[frame * kFrameBytes], kFrameBytes, pcm.data(), kFrameSize, &trace),
        CELT_OK);
    // The sets of recorded keys are compared before any CRC. A key added or dropped in the trace
    // would change the text and hence its CRC, and would otherwise look like a decoding error.
    const testing::TraceDigests recorded = testing::recorded_keys(trace);
    ASSERT_EQ(recorded.keys, digests.keys) << "frame " << frame;
    ASSERT_EQ(recorded.band_keys, digests.band_keys) << "frame " << frame;
    ASSERT_EQ(recorded.energy_keys, digests.energy_keys) << "frame " << frame;
    // Goes through the event types this frame produced, not those the digests list, so a frame
    // without some type of event still passes. A type the digests do not know makes at() throw.
    for (const auto& [type, keys] : recorded.event_keys) {
      ASSERT_EQ(keys, digests.event_keys.at(type)) << "frame " << frame << ", " << type;
    }
    // A CRC tells only that something differs, so the text it was computed from is printed to be
    // compared by hand.
    ASSERT_EQ(testing::text_crc(testing::coded_text(trace)), expected.coded)
        << "frame " << frame << ": what it coded or derived differs; ours:\n"
        << testing::coded_text(trace);
    // Energies have a CRC of their own, which separates a wrong coded value from a float
    // calculation that came out differently.
    ASSERT_EQ(testing::text_crc(testing::energies_text(trace)), expected.energies)
        << "frame " << frame << ": band energies differ; ours:\n"
        << testing::energies_text(trace);
    ASSERT_EQ(testing::frame_crc(pcm.data(), kFrameSize), output[frame])
        << "frame " << frame << ": output differs";
    frame++;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, DecoderTraceDigestTest,
    ::testing::Values(
        TraceDigestCase{"dec_speech.a", "streams/speech.a.bit", "streams/speech.a.dec.s16"},
        TraceDigestCase{"dec_speech.b", "streams/speech.b.bit", "streams/speech.b.dec.s16"},
        TraceDigestCase{"dec_sweep.a", "streams/sweep.a.bit", "streams/sweep.a.dec.s16"},
        TraceDigestCase{"dec_sweep.b.first200", "streams/sweep.b.bit", "streams/sweep.b.dec.s16"},
        TraceDigestCase{"dec_music.a.first200", "streams/music.a.bit", "streams/music.a.dec.s16"},
        TraceDigestCase{"dec_music.b.first200", "streams/music.b.bit", "streams/music.b.dec.s16"},
        TraceDigestCase{"dec_random_2000.first200", "robust/random_2000.bin",
                        "robust/random_2000.dec.s16"}),
    [](const auto& info) {
      // Drops the leading "dec_", so "dec_speech.a" becomes "speech.a". These names have no folder
      // or file extension to remove, unlike those in trace_case_name.
      return testing::test_name(std::string(info.param.trace).substr(4));
    });

// Decodes the whole stream with a new decoder; the frames whose output is
// not the original's (CRC-32 per frame), the first five of them reported.
int frames_unlike_the_original(const std::vector<unsigned char>& stream,
                               const std::vector<uint32_t>& expected) {
  // Integer division: bytes after the last whole frame are ignored.
  const int frames = static_cast<int>(stream.size()) / kFrameBytes;
  // An ASSERT would not compile here, as it returns without a value and this function returns an
  // int. The check therefore does not stop the function, and the loop has to be bounded by both
  // sizes.
  EXPECT_EQ(static_cast<int>(expected.size()), frames);
  Decoder decoder(standard_mode());
  std::vector<int16_t> pcm(kFrameSize);
  int differing = 0;
  for (int frame = 0; frame < frames && frame < static_cast<int>(expected.size()); frame++) {
    EXPECT_EQ(decoder.decode(&stream[frame * kFrameBytes], kFrameBytes, pcm.data(), kFrameSize),
              CELT_OK);
    // The increment runs only when the CRC differs, and the old count decides whether to report.
    // With seven bad frames the counts 0 to 4 give five messages, and the function still returns
    // 7.
    if (testing::frame_crc(pcm.data(), kFrameSize) != expected[frame] && differing++ < 5) {
      ADD_FAILURE() << "frame " << frame << " differs";
    }
  }
  return differing;
}

class DecoderStreamTest : public ::testing::TestWithParam<const char*> {};

// The whole stream against the original's decoded output.
TEST_P(DecoderStreamTest, OutputIsTheOriginals) {
  // A parameter such as "speech.a" gives the input "streams/speech.a.bit" and the CRC entry
  // "streams/speech.a.dec.s16".
  const std::string stem = std::string("streams/") + GetParam();
  const std::vector<uint32_t>& expected = testing::decoded_output_crcs(stem + ".dec.s16");
  ASSERT_FALSE(expected.empty()) << "not in decoded_crc32.txt";
  EXPECT_EQ(frames_unlike_the_original(testing::read_bytes(testing::vector_path(stem + ".bit")),
                                       expected),
            0);
}

// Builds 14 signals times 3 sets, 42 names, and returns pointers into them. The strings are static
// because the pointers are used as test parameters long after this call returns.
std::vector<const char*> all_streams() {
  static const char* const kSignals[] = {"silence",   "quiet_noise", "sine440_m6", "sine440_m40",
                                         "sine1k_m6", "sine1k_m40",  "sweep",      "white_noise",
                                         "speech",    "clicks",      "music",      "square",
                                         "dc_tone",   "switch"};
  static std::vector<std::string> names;
  std::vector<const char*> out;
  // Filled once and completely before any c_str() is taken. Growing the vector can move its
  // strings and leave earlier pointers dangling, so never add a name after the loop that collects
  // them.
  if (names.empty()) {
    for (const char* signal : kSignals) {
      for (const char* set : {"a", "b", "c"}) names.push_back(std::string(signal) + "." + set);
    }
  }
  for (const std::string& name : names) out.push_back(name.c_str());
  return out;
}

INSTANTIATE_TEST_SUITE_P(Vectors, DecoderStreamTest, ::testing::ValuesIn(all_streams()),
                         [](const auto& info) { return testing::test_name(info.param); });

// Random frames: one decoder over 2000 frames, the 483 whose original
// output clips included.
TEST(DecoderRandomFrames, EveryFrameIsTheOriginals) {
  const std::vector<uint32_t>& expected =
      testing::decoded_output_crcs("robust/random_2000.dec.s16");
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path("robust/random_2000.bin"));
  // Fatal because the second loop below indexes a fixed 2000 frames.
  ASSERT_EQ(expected.size(), 2000u);
  EXPECT_EQ(frames_unlike_the_original(stream, expected), 0);
  // A second pass with a new decoder, since the helper returns only its count of differing frames
  // and not the samples.
  Decoder decoder(standard_mode());
  std::vector<int16_t> pcm(kFrameSize);
  int clipped_frames = 0;
  for (int frame = 0; frame < 2000; frame++) {
    ASSERT_EQ(decoder.decode(&stream[frame * kFrameBytes], kFrameBytes, pcm.data(), kFrameSize),
              CELT_OK);
    // Adds at most one per frame, however many of its samples clip.
    clipped_frames += std::any_of(pcm.begin(), pcm.end(), is_clipped) ? 1 : 0;
  }
  // Once the CRCs agree, this count is a property of the vectors: it confirms that clipped output
  // is really among what was compared.
  EXPECT_EQ(clipped_frames, 483);
}

// The lengths cases: each decoded alone by a new decoder. The original
// aborts on an empty frame; ours refuses it with an error code.
TEST(DecoderLengths, DecodeLikeTheOriginalAndRefuseAnEmptyFrame) {
  const Json::Value cases = testing::read_json(testing::vector_path("robust/lengths.json"));
  const std::vector<Json::Value> traces =
      testing::read_trace(testing::vector_path("robust/lengths_trace.jsonl.gz"));
  ASSERT_EQ(cases.size(), 18u);
  int traced = 0;
  for (const Json::Value& c : cases) {
    const std::string name = c["frame"].asString();
    const std::vector<unsigned char> frame =
        testing::read_bytes(testing::vector_path("robust/" + name));
    ASSERT_EQ(static_cast<int>(frame.size()), c["len"].asInt()) << name;
    Decoder decoder(standard_mode());
    // The fill value is a marker: if a refused frame still holds 1234 in every sample, the decoder
    // wrote nothing.
    std::vector<int16_t> pcm(kFrameSize, 1234);
    FrameTrace trace;
    // An empty vector may return a null data(), and null means a lost frame, which is concealed
    // and returns CELT_OK. A real pointer with length 0 is needed to reach the refusal.
    static const unsigned char kNoBytes[1] = {0};
    const int ret = decoder.decode(frame.empty() ? kNoBytes : frame.data(),
                                   static_cast<int>(frame.size()), pcm.data(), kFrameSize, &trace);
    if (c["aborted"].asBool()) {
      EXPECT_EQ(ret, CELT_CORRUPTED_DATA) << name;
      EXPECT_EQ(pcm, std::vector<int16_t>(kFrameSize, 1234)) << name;
      // A refused frame has no reference output or trace to compare with, so the rest of the
      // checks are skipped.
      continue;
    }
    ASSERT_EQ(ret, c["ret"].asInt()) << name;
    const std::vector<int16_t> reference =
        testing::read_pcm(testing::vector_path("robust/" + c["pcm"].asString()));
    ASSERT_EQ(reference.size(), pcm.size());
    // The same one-step tolerance as in the trace test, but here clipped frames get no exemption.
    for (int k = 0; k < kFrameSize; k++) ASSERT_LE(std::abs(pcm[k] - reference[k]), 1) << name;
    // The trace lines name their case without the last four characters of the file name, that is,
    // without the extension.
    const std::string stem = name.substr(0, name.size() - 4);
    for (const Json::Value& line : traces) {
      if (line["case"].asString() != stem) continue;
      EXPECT_EQ(testing::compare_trace(trace, line, kRequiredKeys), "") << name;
      traced++;
    }
  }
  // Without this count, a case name that matched no trace line would silently skip its comparison.
  EXPECT_EQ(traced, 16);
}

// Whatever the bytes and the length, decoding returns and stays in bounds;
// every length from 1 byte up decodes, an empty one is refused.
TEST(DecoderLengths, AnyBytesOfAnyLengthDecodeWithoutHarm) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 rng(5);
  std::vector<unsigned char> bytes(1500);
  std::vector<int16_t> pcm(kFrameSize);
  // One decoder is shared by all the lengths, so each frame also meets whatever state the random
  // frames before it left behind.
  Decoder decoder(standard_mode());
  // Steps by 1 up to 80, where the length matters most to the bit budget, then by 37: 117, 154 and
  // so on up to 1486.
  for (int len = 0; len <= 1500; len += len < 80 ? 1 : 37) {
    for (int trial = 0; trial < 3; trial++) {
      // Exactly len bytes on the heap, so reading past them is caught.
      std::vector<unsigned char> frame(len);
      // Trials 0 and 1 use random bytes, trial 2 all ones.
      for (unsigned char& b : frame) b = static_cast<unsigned char>(trial == 2 ? 0xFF : rng());
      // For length 0 the vector's data() may be null, which would ask for concealment; the spare
      // buffer supplies a pointer that is not null.
      const int ret = decoder.decode(frame.data() == nullptr ? bytes.data() : frame.data(), len,
                                     pcm.data(), kFrameSize);
      EXPECT_EQ(ret, len == 0 ? CELT_CORRUPTED_DATA : CELT_OK) << len;
    }
  }
  // One byte longer than the limit, so that the refused length still describes memory that exists.
  std::vector<unsigned char> longest(kMaxFrameBytes + 1);
  for (unsigned char& b : longest) b = static_cast<unsigned char>(rng());
  // The limit itself is accepted and one byte more is refused, which pins the comparison down to
  // the exact length.
  EXPECT_EQ(decoder.decode(longest.data(), kMaxFrameBytes, pcm.data(), kFrameSize), CELT_OK);
  EXPECT_EQ(decoder.decode(longest.data(), kMaxFrameBytes + 1, pcm.data(), kFrameSize),
            CELT_CORRUPTED_DATA);
  // The cast gives the null output pointer its sample type. Misuse by the caller, such as no
  // output buffer or a wrong frame size, has a different error code from a bad frame length.
  EXPECT_EQ(decoder.decode(bytes.data(), 32, static_cast<int16_t*>(nullptr), kFrameSize),
            CELT_BAD_ARG);
  EXPECT_EQ(decoder.decode(bytes.data(), 32, pcm.data(), 240), CELT_BAD_ARG);
}

// A reset decoder decodes a stream exactly as a new one does, also when it
// was in the middle of concealing.
TEST(Decoder, ResetStartsOverLikeANewDecoder) {
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path("streams/speech.a.bit"));
  Decoder used(standard_mode());
  Decoder fresh(standard_mode());
  std::vector<int16_t> a(kFrameSize);
  std::vector<int16_t> b(kFrameSize);
  for (int frame = 0; frame < 50; frame++)
    used.decode(&stream[frame * kFrameBytes], kFrameBytes, a.data(), kFrameSize);
  // Leaves the decoder in the middle of a run of losses, so reset also has to clear what
  // concealment keeps between frames.
  for (int lost = 0; lost < 3; lost++) {
    // Null with length 0 is a loss and succeeds, whereas length 0 with a real pointer is refused.
    ASSERT_EQ(used.decode(nullptr, 0, a.data(), kFrameSize), CELT_OK);
  }
  used.reset();
  // Both decoders start at frame 0 again. Twenty frames are compared because leftover state need
  // not show in the very first one.
  for (int frame = 0; frame < 20; frame++) {
    used.decode(&stream[frame * kFrameBytes], kFrameBytes, a.data(), kFrameSize);
    fresh.decode(&stream[frame * kFrameBytes], kFrameBytes, b.data(), kFrameSize);
    ASSERT_EQ(a, b) << frame;
  }
}

// A copy taken in the middle of a run of losses, into a decoder that has
// decoded another stream, goes on bit for bit as the original: its next
// concealed frames (which reuse the run's pitch and LPC), the good frames
// after them, and their band energies.
TEST(Decoder, ACopyGoesOnAsTheOriginal) {
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path("streams/speech.a.bit"));
  const std::vector<unsigned char> other =
      testing::read_bytes(testing::vector_path("streams/music.a.bit"));
  Decoder original(standard_mode());
  Decoder copy(standard_mode());
  std::vector<int16_t> a(kFrameSize);
  std::vector<int16_t> b(kFrameSize);
  // The two decoders are fed different streams, so that a piece of state the copy failed to carry
  // over would hold a different value and could show up below.
  for (int frame = 0; frame < 40; frame++) {
    original.decode(&stream[frame * kFrameBytes], kFrameBytes, a.data(), kFrameSize);
    copy.decode(&other[frame * kFrameBytes], kFrameBytes, b.data(), kFrameSize);
  }
  // This is frame 40, lost only for the decoder being copied. The copy is thus taken with a run of
  // losses already open.
  original.decode(nullptr, kFrameBytes, a.data(), kFrameSize);
  copy.copy_state_from(original);
  for (int frame = 41; frame < 70; frame++) {
    // Frames 41 and 42 are lost as well, making a run of three with frame 40; frames 43 to 69 are
    // good.
    const unsigned char* data = frame < 43 ? nullptr : &stream[frame * kFrameBytes];
    ASSERT_EQ(original.decode(data, kFrameBytes, a.data(), kFrameSize), CELT_OK);
    ASSERT_EQ(copy.decode(data, kFrameBytes, b.data(), kFrameSize), CELT_OK);
    ASSERT_EQ(a, b) << frame;
    // Compares all kMaxBands values exactly, which catches a difference in energy before it
    // reaches the output.
    ASSERT_TRUE(std::equal(original.band_energies(), original.band_energies() + kMaxBands,
                           copy.band_energies()))
        << frame;
  }
}

// Combined with the six patterns below, these four streams make 24 tests.
const std::vector<std::string> kLossStreams = {"speech.a", "music.a", "sine1k_m6.a", "switch.a"};
const std::vector<std::string> kLossPatterns = {"every10", "random5", "burst2",
                                                "burst5",  "burst30", "first"};

class DecoderLossTest : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

// Each stream under each loss pattern (1 = lost: decoded from a null
// frame), every frame against the original's: the concealed ones and every
// good frame after them, which start from the concealed history and the
// stale band energies.
TEST_P(DecoderLossTest, EveryFrameIsTheOriginals) {
  const auto [stream_name, pattern] = GetParam();
  const std::vector<uint32_t>& expected = testing::concealed_output_crcs(stream_name, pattern);
  ASSERT_FALSE(expected.empty()) << "not in plc/output_crc32.txt";
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path(std::string("streams/") + stream_name + ".bit"));
  const std::vector<unsigned char> mask =
      testing::read_bytes(testing::vector_path(std::string("plc/") + pattern + ".mask"));
  const int frames = static_cast<int>(stream.size()) / kFrameBytes;
  ASSERT_EQ(static_cast<int>(expected.size()), frames);
  // One mask byte per frame. A mask may be longer than the stream, so the same pattern serves
  // streams of different lengths; the extra bytes are not read.
  ASSERT_GE(static_cast<int>(mask.size()), frames);
  Decoder decoder(standard_mode());
  std::vector<int16_t> pcm(kFrameSize);
  int differing = 0;
  for (int frame = 0; frame < frames; frame++) {
    // The lost frame keeps its place in the sequence: the frame after it is read from its own
    // position, not from that of the lost one.
    const unsigned char* data = mask[frame] != 0 ? nullptr : &stream[frame * kFrameBytes];
    ASSERT_EQ(decoder.decode(data, kFrameBytes, pcm.data(), kFrameSize), CELT_OK) << frame;
    if (testing::frame_crc(pcm.data(), kFrameSize) != expected[frame] && differing++ < 5) {
      ADD_FAILURE() << "frame " << frame << (data == nullptr ? " (lost)" : "") << " differs";
    }
  }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DecoderLossTest,
                         ::testing::Combine(::testing::ValuesIn(kLossStreams),
                                            ::testing::ValuesIn(kLossPatterns)),
                         [](const auto& info) {
                           return testing::test_name(std::get<0>(info.param) + "_" +
                                                     std::get<1>(info.param));
                         });

// True only for exact zeros from sample `from` to the end of the frame, so a caller can test just
// the tail. The vector must hold kFrameSize samples.
bool silent(const std::vector<int16_t>& pcm, int from) {
  for (int k = from; k < kFrameSize; k++) {
    if (pcm[k] != 0) return false;
  }
  return true;
}

// With no history (a new decoder, or a reset one) a loss conceals silence
// and leaves the state as it was: the frames after it decode exactly as a
// new decoder decodes them.
TEST(DecoderLoss, LossesBeforeAnyFrameLeaveTheDecoderAsNew) {
  const std::vector<unsigned char> stream =
      testing::read_bytes(testing::vector_path("streams/speech.b.bit"));
  for (const bool after_reset : {false, true}) {
    for (const int losses : {1, 3}) {
      Decoder lossy(standard_mode());
      std::vector<int16_t> a(kFrameSize);
      std::vector<int16_t> b(kFrameSize);
      // Thirty good frames and a loss build up a history, so this branch shows that reset really
      // removes it and does not merely start from an empty one.
      if (after_reset) {
        for (int frame = 0; frame < 30; frame++) {
          lossy.decode(&stream[frame * kFrameBytes], kFrameBytes, a.data(), kFrameSize);
        }
        lossy.decode(nullptr, kFrameBytes, a.data(), kFrameSize);
        lossy.reset();
      }
      for (int frame = 0; frame < losses; frame++) {
        ASSERT_EQ(lossy.decode(nullptr, kFrameBytes, a.data(), kFrameSize), CELT_OK);
        ASSERT_TRUE(silent(a, 0)) << frame;
      }
      Decoder fresh(standard_mode());
      // Both decoders begin at the first frame after the losses: with three losses, at frame 3 and
      // on to 42. The new one is never told of the earlier frames, so equality means the losses
      // left no mark.
      for (int frame = losses; frame < losses + 40; frame++) {
        lossy.decode(&stream[frame * kFrameBytes], kFrameBytes, a.data(), kFrameSize);
        fresh.decode(&stream[frame * kFrameBytes], kFrameBytes, b.data(), kFrameSize);
        ASSERT_EQ(a, b) << "after " << losses << " losses" << (after_reset ? " and a reset" : "")
                        << ", frame " << frame;
      }
    }
  }
}

// 30 frames lost in a row on streams with pitch frames (whose prediction
// reads the concealed history): the first five fade, the 6th ends in
// silence, the rest are silent; the band energies are not touched, so every
// good frame after the run starts from the energies it would have after the
// 30 frames had simply been skipped.
TEST(DecoderLoss, ThirtyLostInARowFadeToSilenceAndLeaveTheEnergies) {
  constexpr int kRunStart = 60;
  constexpr int kRun = 30;
  for (const char* name : {"streams/speech.b.bit", "streams/music.b.bit"}) {
    const std::vector<unsigned char> stream = testing::read_bytes(testing::vector_path(name));
    // Needs 60 + 30 + 60 = 150 whole frames, the last 60 being the good ones after the run.
    ASSERT_GE(stream.size(), static_cast<size_t>(kRunStart + kRun + 60) * kFrameBytes) << name;
    Decoder concealing(standard_mode());
    Decoder skipping(standard_mode());
    std::vector<int16_t> pcm(kFrameSize);
    std::vector<int16_t> unused(kFrameSize);
    FrameTrace concealed_trace;
    FrameTrace skipped_trace;
    for (int frame = 0; frame < kRunStart + kRun + 60; frame++) {
      // Position in the run: negative before frame 60, 0 to 29 for frames 60 to 89, and 30 or more
      // afterwards.
      const int lost = frame - kRunStart;
      if (lost >= 0 && lost < kRun) {
        ASSERT_EQ(concealing.decode(nullptr, kFrameBytes, pcm.data(), kFrameSize), CELT_OK);
        // Counted from 0, so 5 is the sixth lost frame, which must be zero from sample 240 on. The
        // first must not be silent, or a decoder that simply mutes would pass; frames 1 to 4 are
        // not checked.
        if (lost == 0) {
          EXPECT_FALSE(silent(pcm, 0)) << name;
        } else if (lost == 5) {
          EXPECT_TRUE(silent(pcm, 240)) << name;
        } else if (lost > 5) {
          ASSERT_TRUE(silent(pcm, 0)) << name << ", lost frame " << lost + 1;
        }
        // Skips the second decoder altogether, so its state stays as frame 59 left it until frame
        // 90.
        continue;
      }
      const unsigned char* data = &stream[frame * kFrameBytes];
      ASSERT_EQ(concealing.decode(data, kFrameBytes, pcm.data(), kFrameSize, &concealed_trace),
                CELT_OK);
      ASSERT_EQ(skipping.decode(data, kFrameBytes, unused.data(), kFrameSize, &skipped_trace),
                CELT_OK);
      // Only the energies are compared. The outputs may differ after the run, since one decoder
      // continues from a concealed history and the other from the samples of frame 59.
      ASSERT_EQ(concealed_trace.float_arrays["oldBandE"], skipped_trace.float_arrays["oldBandE"])
          << name << ", frame " << frame;
    }
  }
}

}  // namespace
}  // namespace celt081
