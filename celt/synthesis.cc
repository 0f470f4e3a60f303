/*
 * Takes a frame through one long or several short MDCTs in either direction. block_layout() checks
 * the shape first, and on failure both public functions return with their output untouched.
 * Synthesis slides out_mem by one frame, transforms into a scratch buffer and adds the overlap
 * left by the previous call, so frames must come in order with the same memory.
 */
#include "celt/synthesis.h"

#include <algorithm>

#include "celt/transient.h"

namespace celt081 {

namespace {

// Which MDCT length the frame uses and how many of them: returns false if
// the shape does not fit the set-up.
bool block_layout(const Mdct& mdct, FrameShape shape, int* blocks, int* shift) {
  if (mdct.length() == 0 || shape.frame_size <= 0 || 2 * shape.frame_size > mdct.length())
    return false;
  const int count = shape.short_blocks > 0 ? shape.short_blocks : 1;
  // For length 960, frame_size 480 and four blocks the target is 960 / 4 = 240, reached at s = 2.
  // Three blocks ask for 320, which no halving of 960 gives, so the check below refuses them.
  int s = 0;
  while (s < mdct.max_shift() && (mdct.length() >> s) > 2 * shape.frame_size / count) s++;
  if ((mdct.length() >> s) * count != 2 * shape.frame_size) return false;
  // Keeps the frame start, out_mem + kMaxPeriod - n, from falling before the buffer.
  if (shape.frame_size > kMaxPeriod) return false;
  *blocks = count;
  *shift = s;
  return true;
}

}  // namespace

void compute_mdcts(const Mdct& mdct, FrameShape shape, const float* in, float* freq) {
  int blocks = 0;
  int shift = 0;
  if (in == nullptr || freq == nullptr || !block_layout(mdct, shape, &blocks, &shift)) return;
  if (blocks == 1) {
    mdct.forward(in, freq, shift);
    return;
  }
  const int block_size = shape.frame_size / blocks;
  float coefficients[Mdct::kMaxLength / 2];
  for (int b = 0; b < blocks; b++) {
    mdct.forward(in + b * block_size, coefficients, shift);
    for (int j = 0; j < block_size; j++) freq[j * blocks + b] = coefficients[j];
  }
}

void synthesise_frame(const Mdct& mdct, FrameShape shape, const float* freq, int transient_time,
                      int transient_shift, float* out_mem) {
  int blocks = 0;
  int shift = 0;
  if (freq == nullptr || out_mem == nullptr || !block_layout(mdct, shape, &blocks, &shift)) return;
  const int n = shape.frame_size;
  const int overlap = mdct.overlap();
  const int memory = synthesis_memory_size(mdct);
  std::copy(out_mem + n, out_mem + memory, out_mem);

  const int length = n + overlap;
  float y[Mdct::kMaxLength / 2 + Mdct::kMaxLength / 2];
  if (blocks == 1) {
    mdct.inverse(freq, y, shift);
  } else {
    const int block_size = n / blocks;
    float coefficients[Mdct::kMaxLength / 2];
    float block[Mdct::kMaxLength / 2 + Mdct::kMaxLength / 2];
    // Neighbouring blocks share overlap samples and are summed, so y must start at zero.
    std::fill(y, y + length, 0.f);
    for (int b = 0; b < blocks; b++) {
      for (int j = 0; j < block_size; j++) coefficients[j] = freq[j * blocks + b];
      mdct.inverse(coefficients, block, shift);
      float* target = y + b * block_size;
      for (int m = 0; m < block_size + overlap; m++) target[m] = target[m] + block[m];
    }
  }
  // Done before the overlap-add so that the previous frame's tail keeps its level.
  if (transient_shift > 0) amplify_after_onset(y, length, transient_time, transient_shift);

  float* frame = out_mem + kMaxPeriod - n;
  // The shift above has moved the previous tail exactly here. The copy that follows replaces stale
  // samples and leaves the last overlap values of y from kMaxPeriod on, for the next call.
  for (int m = 0; m < overlap; m++) frame[m] = frame[m] + y[m];
  std::copy(y + overlap, y + length, frame + overlap);
}

}  // namespace celt081
