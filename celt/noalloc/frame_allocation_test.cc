// Coding a frame, or concealing a lost one, allocates nothing. This program
// replaces the global allocation functions to count every allocation, so it
// is a binary of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "celt/celt.h"
#include "celt/testing/reference_mode.h"
#include "celt/testing/vector_files.h"

namespace {
// Counts calls to operator new and checks that the count stands still while one encoder and one
// decoder work through 200 frames of speech. The replaced operators pass requests on to malloc and
// free, and each form of new raises the shared counter once. The test does its set-up and first
// frame, takes the count, runs the remaining frames and losses, then compares. The counter is
// constant-initialised, so allocations made by static constructors before main are counted too.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(size_t size) {
  allocations++;
  // malloc(0) may return null, which would be taken for exhaustion here, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  // Forwards without counting, as the scalar form already counts; otherwise one array would count
  // twice.
  return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  allocations++;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Memory from the operators above comes from malloc, so each form of delete must end in free.
// Releases leave the counter alone.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using celt081::testing::kSetA;
constexpr int kFrameSize = celt081::testing::kFrameSamples;
constexpr int kFrameBytes = celt081::testing::kFrameBytes;

// At the link's settings (the vectors' set a), through both entry points.
TEST(FrameAllocation, EncodingAndDecodingAllocateNothing) {
  CELTMode* mode = celt_mode_create(celt081::testing::kSampleRateHz, kFrameSize, nullptr);
  CELTEncoder* enc = celt_encoder_create(mode, 1, nullptr);
  CELTDecoder* dec = celt_decoder_create(mode, 1, nullptr);
  celt_encoder_ctl(enc, CELT_SET_COMPLEXITY(kSetA.complexity));
  celt_encoder_ctl(enc, CELT_SET_PREDICTION(kSetA.prediction));
  const std::vector<int16_t> speech =
      celt081::testing::read_pcm(celt081::testing::vector_path("input/speech.s16"));
  // The loop's last frame, f = 199, ends at sample 200 * kFrameSize - 1.
  ASSERT_GE(speech.size(), 200u * kFrameSize);
  // These buffers are allocated before the count is taken and keep their size afterwards.
  std::vector<celt_int16> out(kFrameSize);
  std::vector<float> out_float(kFrameSize);
  std::vector<float> in_float(kFrameSize);
  unsigned char frame[kFrameBytes];
  // The first frame sets up the codebook table shared by all coders.
  ASSERT_EQ(celt_encode(enc, speech.data(), kFrameSize, frame, kFrameBytes), kFrameBytes);
  ASSERT_EQ(celt_decode(dec, frame, kFrameBytes, out.data(), kFrameSize), CELT_OK);
  const long before = allocations.load();
  // The vectors above have allocated by now, so a zero would mean the final comparison proves
  // nothing.
  ASSERT_GT(before, 0) << "the counting allocator is not in use";
  for (int f = 1; f < 200; f++) {
    ASSERT_EQ(celt_encode(enc, &speech[f * kFrameSize], kFrameSize, frame, kFrameBytes),
              kFrameBytes);
    ASSERT_EQ(celt_decode(dec, frame, kFrameBytes, out.data(), kFrameSize), CELT_OK);
    for (int k = 0; k < kFrameSize; k++) in_float[k] = speech[f * kFrameSize + k] / 32768.0f;
    ASSERT_EQ(celt_encode_float(enc, in_float.data(), kFrameSize, frame, kFrameBytes), kFrameBytes);
    ASSERT_EQ(celt_decode_float(dec, frame, kFrameBytes, out_float.data(), kFrameSize), CELT_OK);
    // Losses after each frame, none to twelve in a row.
    for (int lost = 0; lost < f % 7; lost++) {
      // A null frame reports a loss. Both entry points run per pass, so f = 6 gives six passes and
      // twelve losses.
      ASSERT_EQ(celt_decode(dec, nullptr, kFrameBytes, out.data(), kFrameSize), CELT_OK);
      ASSERT_EQ(celt_decode_float(dec, nullptr, kFrameBytes, out_float.data(), kFrameSize),
                CELT_OK);
    }
  }
  EXPECT_EQ(allocations.load(), before);
  celt_encoder_destroy(enc);
  celt_decoder_destroy(dec);
  celt_mode_destroy(mode);
}

}  // namespace
