// The public C interface as a caller sees it.
#include "celt/celt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "celt/testing/trace_test_util.h"

namespace {

// Drives the codec through the C calls alone, from creation and control requests to coded, refused
// and lost frames. Handles are made from a 48000 Hz mode with 480-sample frames, and states that
// should agree are fed the same history before their output is compared. Encoders and decoders are
// plain pointers destroyed at the end of each test, while the mode sits in a smart pointer
// declared before them and so outlives them. Two tests also read recorded signals or a coded
// stream from the test vectors.
constexpr int kFrameSize = 480;
// At 48000 Hz a 480-sample frame lasts 10 ms, so 32 bytes a frame make 100 * 256 = 25600 bits per
// second.
constexpr int kFrameBytes = 32;
// The smallest frame that always holds the side information of a frame
// with time-domain transient shaping (about 16.3 bits).
constexpr int kMinEncodedBytes = 3;

// Lets a unique_ptr release the mode through the C interface, also when a failed ASSERT leaves the
// test early.
struct ModeDeleter {
  void operator()(CELTMode* m) const { celt_mode_destroy(m); }
};
using ModePtr = std::unique_ptr<CELTMode, ModeDeleter>;

ModePtr standard_mode() {
  // Starts at 1, which is no CELT code, so reading CELT_OK afterwards proves that creation wrote
  // it. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  int error = 1;
  ModePtr mode(celt_mode_create(48000, kFrameSize, &error));
  EXPECT_EQ(error, CELT_OK);
  return mode;
}

TEST(CeltApi, ModeCreationReportsWhyItFails) {
  int error = 1;
  EXPECT_EQ(celt_mode_create(8000, kFrameSize, &error), nullptr);
  EXPECT_EQ(error, CELT_BAD_ARG);
  EXPECT_EQ(celt_mode_create(48000, 333, &error), nullptr);
  EXPECT_EQ(error, CELT_BAD_ARG);
  // A null error pointer must be accepted on the failing path too; the null result is then the one
  // sign of failure.
  EXPECT_EQ(celt_mode_create(44100, 512, nullptr), nullptr);
  celt_mode_destroy(nullptr);
}

TEST(CeltApi, ModeInfoAnswersTheStandardRequests) {
  ModePtr mode = standard_mode();
  celt_int32 value = 0;
  struct Case {
    int request;
    celt_int32 expected;
  };
  // The version has its top bit set, so as a signed celt_int32 it reads back as -2147483636; the
  // cast gives the expected value the same form.
  for (const Case& c : {Case{CELT_GET_FRAME_SIZE, 480}, Case{CELT_GET_LOOKAHEAD, 120},
                        Case{CELT_GET_SAMPLE_RATE, 48000},
                        Case{CELT_GET_BITSTREAM_VERSION, static_cast<celt_int32>(0x8000000c)}}) {
    ASSERT_EQ(celt_mode_info(mode.get(), c.request, &value), CELT_OK) << c.request;
    EXPECT_EQ(value, c.expected) << c.request;
  }
  EXPECT_EQ(celt_mode_info(mode.get(), 1234, &value), CELT_UNIMPLEMENTED);
  EXPECT_EQ(celt_mode_info(mode.get(), CELT_GET_FRAME_SIZE, nullptr), CELT_BAD_ARG);
  EXPECT_EQ(celt_mode_info(nullptr, CELT_GET_FRAME_SIZE, &value), CELT_BAD_ARG);
}

TEST(CeltApi, OneChannelOnly) {
  ModePtr mode = standard_mode();
  int error = 1;
  for (int channels : {0, 2, 3}) {
    EXPECT_EQ(celt_encoder_create(mode.get(), channels, &error), nullptr);
    EXPECT_EQ(error, CELT_BAD_ARG);
    EXPECT_EQ(celt_decoder_create(mode.get(), channels, &error), nullptr);
    EXPECT_EQ(error, CELT_BAD_ARG);
  }
  // The channel count is valid here, so the missing mode is the one possible reason for the
  // refusal.
  EXPECT_EQ(celt_encoder_create(nullptr, 1, &error), nullptr);
  EXPECT_EQ(error, CELT_INVALID_MODE);
}

TEST(CeltApi, ControlsAcceptTheirRangeAndRefuseTheRest) {
  ModePtr mode = standard_mode();
  CELTEncoder* enc = celt_encoder_create(mode.get(), 1, nullptr);
  CELTDecoder* dec = celt_decoder_create(mode.get(), 1, nullptr);
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_COMPLEXITY(2)), CELT_OK);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_COMPLEXITY(11)), CELT_BAD_ARG);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_PREDICTION(1)), CELT_OK);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_PREDICTION(3)), CELT_BAD_ARG);
  // Zero asks for constant bit rate and is the one rate accepted; 32000 would need variable rate,
  // hence CELT_UNIMPLEMENTED and not CELT_BAD_ARG.
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_VBR_RATE(0)), CELT_OK);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_VBR_RATE(32000)), CELT_UNIMPLEMENTED);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_RESET_STATE), CELT_OK);
  EXPECT_EQ(celt_decoder_ctl(dec, CELT_RESET_STATE), CELT_OK);
  // 99 matches no case in the encoder's switch or in shared_request, so it travels through both
  // defaults.
  EXPECT_EQ(celt_encoder_ctl(enc, 99, 0), CELT_UNIMPLEMENTED);
  EXPECT_EQ(celt_decoder_ctl(dec, CELT_SET_COMPLEXITY(2)), CELT_UNIMPLEMENTED);
  const CELTMode* got = nullptr;
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_GET_MODE(&got)), CELT_OK);
  EXPECT_EQ(got, mode.get());
  // Cleared so that the pointer the encoder stored cannot pass for the decoder's answer.
  got = nullptr;
  EXPECT_EQ(celt_decoder_ctl(dec, CELT_GET_MODE(&got)), CELT_OK);
  EXPECT_EQ(got, mode.get());
  EXPECT_EQ(celt_decoder_ctl(dec, CELT_GET_MODE(nullptr)), CELT_BAD_ARG);
  EXPECT_EQ(celt_encoder_ctl(nullptr, CELT_RESET_STATE), CELT_INVALID_STATE);
  celt_encoder_destroy(enc);
  celt_decoder_destroy(dec);
}

// The bridge's use: a tone through encoder and decoder at 32 bytes, both
// the int16 and the float entry points, with reset giving a fresh start.
TEST(CeltApi, RoundTripThroughBothEntryPoints) {
  ModePtr mode = standard_mode();
  CELTEncoder* enc = celt_encoder_create(mode.get(), 1, nullptr);
  CELTDecoder* dec = celt_decoder_create(mode.get(), 1, nullptr);
  celt_encoder_ctl(enc, CELT_SET_COMPLEXITY(2));
  celt_encoder_ctl(enc, CELT_SET_PREDICTION(1));
  std::vector<celt_int16> pcm(kFrameSize);
  std::vector<float> pcm_float(kFrameSize);
  std::vector<celt_int16> out(kFrameSize);
  std::vector<float> out_float(kFrameSize);
  unsigned char frame[kFrameBytes];
  unsigned char frame_float[kFrameBytes];
  double signal = 0;
  double noise = 0;
  std::vector<celt_int16> previous(kFrameSize);
  // The sample index runs on across frames, so the tone has no break at frame edges: 600 Hz is 80
  // samples a period, six whole periods a frame.
  for (int f = 0; f < 50; f++) {
    for (int k = 0; k < kFrameSize; k++) {
      pcm[k] =
          static_cast<celt_int16>(8000 * std::sin(2 * M_PI * 600 * (f * kFrameSize + k) / 48000.0));
      // Dividing by 32768 is exact in a float for any 16-bit value, so both entry points are given
      // the same signal, the float one in the range -1 to 1.
      pcm_float[k] = pcm[k] / 32768.0f;
    }
    ASSERT_EQ(celt_encode(enc, pcm.data(), kFrameSize, frame, kFrameBytes), kFrameBytes);
    ASSERT_EQ(celt_decode(dec, frame, kFrameBytes, out.data(), kFrameSize), CELT_OK);
    // Output lags the input by the 120-sample overlap.
    if (f > 5) {
      // Within the frame, out[120] is compared with pcm[0] and out[479] with pcm[359]. Frames 0 to
      // 5 are left out of the sums, so the codec's start-up does not count.
      for (int k = 120; k < kFrameSize; k++) {
        signal += static_cast<double>(pcm[k - 120]) * pcm[k - 120];
        noise += std::pow(static_cast<double>(pcm[k - 120]) - out[k], 2);
      }
      // The first 120 outputs belong to the end of the previous input frame: out[0] is compared
      // with previous[360].
      for (int k = 0; k < 120; k++) {
        signal +=
            static_cast<double>(previous[kFrameSize - 120 + k]) * previous[kFrameSize - 120 + k];
        noise += std::pow(static_cast<double>(previous[kFrameSize - 120 + k]) - out[k], 2);
      }
    }
    // Saved after the comparison, which still needs the frame before this one.
    previous = pcm;
  }
  // 12 dB means the tone's energy is about 16 times that of the error.
  EXPECT_GT(10 * std::log10(signal / noise), 12.0);

  // The float path codes the same frames as the int16 path from the same state.
  celt_encoder_ctl(enc, CELT_RESET_STATE);
  // A new encoder needs both settings, while enc is not given them again after its reset; equal
  // bytes below therefore also show that the reset left enc coding as a new encoder with these
  // settings would.
  CELTEncoder* enc_float = celt_encoder_create(mode.get(), 1, nullptr);
  celt_encoder_ctl(enc_float, CELT_SET_COMPLEXITY(2));
  celt_encoder_ctl(enc_float, CELT_SET_PREDICTION(1));
  ASSERT_EQ(celt_encode(enc, pcm.data(), kFrameSize, frame, kFrameBytes), kFrameBytes);
  ASSERT_EQ(celt_encode_float(enc_float, pcm_float.data(), kFrameSize, frame_float, kFrameBytes),
            kFrameBytes);
  EXPECT_EQ(std::memcmp(frame, frame_float, kFrameBytes), 0);
  celt_decoder_ctl(dec, CELT_RESET_STATE);
  ASSERT_EQ(celt_decode(dec, frame, kFrameBytes, out.data(), kFrameSize), CELT_OK);
  // The decoder carries state from frame to frame, so it is reset before each of the two decodes;
  // otherwise the second would start from what the first left.
  celt_decoder_ctl(dec, CELT_RESET_STATE);
  ASSERT_EQ(celt_decode_float(dec, frame, kFrameBytes, out_float.data(), kFrameSize), CELT_OK);
  // A difference of one 16-bit step is allowed, which covers the rounding in the int16 output.
  for (int k = 0; k < kFrameSize; k++) EXPECT_NEAR(out_float[k] * 32768.0f, out[k], 1.0f) << k;

  EXPECT_EQ(celt_encode(enc, pcm.data(), 240, frame, kFrameBytes), CELT_BAD_ARG);
  EXPECT_EQ(celt_encode(enc, pcm.data(), kFrameSize, frame, 2), CELT_BAD_ARG);
  EXPECT_EQ(celt_encode(enc, nullptr, kFrameSize, frame, kFrameBytes), CELT_BAD_ARG);
  // Samples that are not numbers, or absurdly loud, are refused.
  for (float bad : {NAN, INFINITY, -1e30f}) {
    // One bad sample in an otherwise good frame has to be enough; each pass overwrites the
    // previous bad value.
    pcm_float[7] = bad;
    EXPECT_EQ(celt_encode_float(enc_float, pcm_float.data(), kFrameSize, frame_float, kFrameBytes),
              CELT_BAD_ARG);
  }
  // A length of zero with data present is a corrupt frame, not a lost one; a loss is signalled by
  // a null data pointer.
  EXPECT_EQ(celt_decode(dec, frame, 0, out.data(), kFrameSize), CELT_CORRUPTED_DATA);
  EXPECT_EQ(celt_decode(nullptr, frame, kFrameBytes, out.data(), kFrameSize), CELT_INVALID_STATE);
  celt_encoder_destroy(enc_float);
  celt_encoder_destroy(enc);
  celt_decoder_destroy(dec);
}

// Every frame size the encoder accepts gives a frame the decoder reads, at
// exactly the size asked for, on speech and on transients (the costliest
// side information).
TEST(CeltApi, EveryAcceptedFrameSizeEncodes) {
  ModePtr mode = standard_mode();
  CELTDecoder* dec = celt_decoder_create(mode.get(), 1, nullptr);
  std::vector<celt_int16> out(kFrameSize);
  for (const char* signal : {"input/speech.s16", "input/clicks.s16"}) {
    const std::vector<int16_t> pcm =
        celt081::testing::read_pcm(celt081::testing::vector_path(signal));
    // 200 frames are 96000 samples, two seconds; the check keeps the frame pointers below inside
    // the recording.
    ASSERT_GE(pcm.size(), 200u * kFrameSize);
    // Sizes go up one at a time to 64, where the limits are tight, then by 17: 81, 98 and so on up
    // to 387.
    for (int bytes = 1; bytes <= 400; bytes += bytes < 64 ? 1 : 17) {
      // Each size starts with a fresh encoder, while the single decoder runs on through all sizes
      // and both signals, so it must cope with the size changing between frames.
      CELTEncoder* enc = celt_encoder_create(mode.get(), 1, nullptr);
      std::vector<unsigned char> frame(bytes);
      for (int f = 0; f < 200; f++) {
        const int ret = celt_encode(enc, &pcm[f * kFrameSize], kFrameSize, frame.data(), bytes);
        // One or two bytes hold at most 16 bits, just short of the 16.3 needed, so the first call
        // must be refused. The break, unlike a return, still reaches the encoder's destroy call.
        if (bytes < kMinEncodedBytes) {
          ASSERT_EQ(ret, CELT_BAD_ARG) << bytes;
          break;
        }
        ASSERT_EQ(ret, bytes) << signal << ": " << bytes << " bytes, frame " << f;
        ASSERT_EQ(celt_decode(dec, frame.data(), bytes, out.data(), kFrameSize), CELT_OK);
      }
      celt_encoder_destroy(enc);
    }
  }
  celt_decoder_destroy(dec);
}

// A null frame is a lost one: concealed whatever the length says, through
// either entry point with the same samples. A null output or a frame size
// other than the mode's is refused (the original writes 1920 samples for
// 481) and leaves the decoder as if the call had not been made.
TEST(CeltApi, ANullFrameIsConcealed) {
  ModePtr mode = standard_mode();
  const std::vector<unsigned char> stream =
      celt081::testing::read_bytes(celt081::testing::vector_path("streams/speech.a.bit"));
  // 30 frames of 32 bytes are 960 bytes: 25 to build up history, then the five that are lost or
  // decoded below.
  ASSERT_GE(stream.size(), 30u * kFrameBytes);
  CELTDecoder* decoders[4];
  std::vector<celt_int16> out(kFrameSize);
  // The loop variable is a reference so that the new pointers land in the array. Each decoder then
  // takes the same 25 frames and ends in the same state.
  for (CELTDecoder*& dec : decoders) {
    dec = celt_decoder_create(mode.get(), 1, nullptr);
    for (int f = 0; f < 25; f++) {
      ASSERT_EQ(celt_decode(dec, &stream[f * kFrameBytes], kFrameBytes, out.data(), kFrameSize),
                CELT_OK);
    }
  }
  // The refused calls go to this decoder alone. It later gets the same lengths as decoder 0, so
  // any difference in output can come from these calls.
  CELTDecoder* refused = decoders[3];
  // Four frames long and filled with a marker value, so that samples written by a refused call,
  // even past one frame, would stay inside the buffer and be noticed.
  std::vector<celt_int16> untouched(4 * kFrameSize, 1234);
  EXPECT_EQ(celt_decode(refused, nullptr, kFrameBytes, nullptr, kFrameSize), CELT_BAD_ARG);
  EXPECT_EQ(celt_decode_float(refused, nullptr, kFrameBytes, nullptr, kFrameSize), CELT_BAD_ARG);
  for (int size : {481, 240, 960, 0, -480}) {
    EXPECT_EQ(celt_decode(refused, nullptr, kFrameBytes, untouched.data(), size), CELT_BAD_ARG)
        << size;
  }
  EXPECT_EQ(untouched, std::vector<celt_int16>(4 * kFrameSize, 1234));
  // A null decoder is reported as such although a null frame is itself a valid argument.
  EXPECT_EQ(celt_decode(nullptr, nullptr, kFrameBytes, out.data(), kFrameSize), CELT_INVALID_STATE);

  // Two losses, then good frames again, through each decoder.
  const int lengths[4] = {kFrameBytes, 0, -5, kFrameBytes};
  std::vector<std::vector<celt_int16>> outputs(4);
  std::vector<float> concealed_float(kFrameSize);
  for (int d = 0; d < 4; d++) {
    // Frames 25 and 26 are lost and 27 to 29 are good, which also shows that the decoders recover
    // alike after the loss.
    for (int f = 25; f < 30; f++) {
      const bool lost = f < 27;
      ASSERT_EQ(celt_decode(decoders[d], lost ? nullptr : &stream[f * kFrameBytes],
                            lost ? lengths[d] : kFrameBytes, out.data(), kFrameSize),
                CELT_OK);
      // The five frames are joined into 2400 samples per decoder, so one comparison covers both
      // the concealment and the return to good frames.
      outputs[d].insert(outputs[d].end(), out.begin(), out.end());
    }
  }
  // Decoders 1 and 2 were given lengths 0 and -5 for the lost frames; matching decoder 0 shows
  // that the length has no influence.
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
  EXPECT_EQ(outputs[3], outputs[0]);

  // The float call gives the values the int16 call rounds.
  CELTDecoder* float_dec = decoders[0];
  // Both decoders are used again from a reset and replay the same 25 frames through the int16
  // call, leaving the two concealment calls as the difference under test.
  celt_decoder_ctl(float_dec, CELT_RESET_STATE);
  celt_decoder_ctl(decoders[1], CELT_RESET_STATE);
  for (int f = 0; f < 25; f++) {
    celt_decode(float_dec, &stream[f * kFrameBytes], kFrameBytes, out.data(), kFrameSize);
    celt_decode(decoders[1], &stream[f * kFrameBytes], kFrameBytes, out.data(), kFrameSize);
  }
  // Two losses in a row matter because conceal_frame treats them differently: the first searches
  // for the period, the second keeps it and scales by 0.8.
  for (int lost = 0; lost < 2; lost++) {
    ASSERT_EQ(
        celt_decode_float(float_dec, nullptr, kFrameBytes, concealed_float.data(), kFrameSize),
        CELT_OK);
    ASSERT_EQ(celt_decode(decoders[1], nullptr, kFrameBytes, out.data(), kFrameSize), CELT_OK);
    for (int k = 0; k < kFrameSize; k++) {
      // Clamped before the cast, since a value beyond 16 bits would not convert properly: 1.5
      // scales to 49152 and becomes 32767. The match must then be exact, with no tolerance.
      const float scaled = std::fmin(std::fmax(concealed_float[k] * 32768.f, -32768.f), 32767.f);
      ASSERT_EQ(static_cast<celt_int16>(std::lrint(scaled)), out[k]) << lost << ", " << k;
    }
  }
  for (CELTDecoder* dec : decoders) celt_decoder_destroy(dec);
}

TEST(CeltApi, ErrorTexts) {
  EXPECT_STREQ(celt_strerror(CELT_OK), "success");
  EXPECT_STREQ(celt_strerror(CELT_BAD_ARG), "invalid argument");
  EXPECT_STREQ(celt_strerror(CELT_CORRUPTED_DATA), "corrupted stream");
  EXPECT_STREQ(celt_strerror(CELT_ALLOC_FAIL), "memory allocation failed");
  // -8 is one step beyond the last message and 1 is on the wrong side of zero, so both ends of the
  // range check are covered.
  EXPECT_STREQ(celt_strerror(-8), "unknown error");
  EXPECT_STREQ(celt_strerror(1), "unknown error");
}

}  // namespace
