#include "celt/cwrs.h"

#include <cstdlib>

namespace celt081 {
namespace {

// Longest piece a band can have: the widest band (22 short-MDCT bins) at
// the largest LM (8 short blocks).
constexpr int kMaxN = 176;
constexpr int kMaxK = kMaxPulses + 1;

// Largest n for which V(n, K) fits, per K < 15 (n >= 14 side of the test).
constexpr int kFitMaxN[15] = {32767, 32767, 32767, 1476, 283, 109, 60, 40,
                              29,    24,    20,    18,   16,  14,  13};
// Largest K for which V(n, K) fits, per n < 15.
constexpr int kFitMaxK[15] = {32767, 32767, 32767, 32767, 1172, 238, 95, 53,
                              36,    27,    22,    18,    16,   15,  13};

// U(m, k) for m = 0..kMaxN and k = 0..kMaxK, by the recurrence
// U(m, k) = U(m-1, k) + U(m, k-1) + U(m-1, k-1). Entries past 32 bits wrap;
// only those of shapes that fit in 32 bits are ever read, and for those
// every entry needed is exact.
struct UTable {
  uint32_t u[kMaxN + 1][kMaxK + 1];

  UTable() {
    u[0][0] = 1;
    for (int k = 1; k <= kMaxK; k++) u[0][k] = 0;
    for (int m = 1; m <= kMaxN; m++) {
      u[m][0] = 0;
      for (int k = 1; k <= kMaxK; k++) u[m][k] = u[m - 1][k] + u[m][k - 1] + u[m - 1][k - 1];
    }
  }
};

const UTable& table() {
  static const UTable instance;
  return instance;
}

bool valid_shape(int n, int K) {
  return n >= 2 && n <= kMaxN && K >= 0 && K <= kMaxPulses && pvq_fits_in32(n, K);
}

}  // namespace

bool pvq_fits_in32(int n, int K) {
  if (n < 0 || K < 0) return false;
  if (n >= 14) return K < 14 && n <= kFitMaxN[K];
  return K <= kFitMaxK[n];
}

uint32_t pvq_size(int n, int K) {
  if (n < 0 || n > kMaxN || K < 0 || K > kMaxPulses || !pvq_fits_in32(n, K)) return 0;
  if (K == 0) return 1;
  return table().u[n][K] + table().u[n][K + 1];
}

void encode_pulses(const int* iy, int n, int K, RangeEncoder& enc) {
  if (iy == nullptr || K == 0 || !valid_shape(n, K)) return;
  const UTable& t = table();
  uint32_t index = 0;
  int k = 0;  // pulses from the current position to the end
  // Trailing zeros add U(m, 0) = 0 each.
  int last = n - 1;
  while (last > 0 && iy[last] == 0) last--;
  for (int j = last; j >= 0; j--) {
    const int kj = k + std::abs(iy[j]);
    if (kj > K) return;  // not a vector of K pulses
    const uint32_t* row = t.u[n - j];
    index += row[k];
    if (iy[j] < 0) index += row[kj + 1];
    k = kj;
  }
  if (k != K) return;
  enc.enc_uint(index, t.u[n][K] + t.u[n][K + 1]);
}

void decode_pulses(int* iy, int n, int K, RangeDecoder& dec) {
  if (iy == nullptr || n <= 0) return;
  if (K == 0 || !valid_shape(n, K)) {
    for (int j = 0; j < n; j++) iy[j] = 0;
    return;
  }
  const UTable& t = table();
  uint32_t i = dec.dec_uint(t.u[n][K] + t.u[n][K + 1]);
  int k = K;
  int j = 0;
  // Once every pulse is placed the rest is zero (U(m, 0) = 0 keeps i at 0).
  for (; j < n && k > 0; j++) {
    const uint32_t* row = t.u[n - j];
    const bool negative = i >= row[k + 1];
    if (negative) i -= row[k + 1];
    int kk = k;
    while (kk > 0 && row[kk] > i) kk--;
    i -= row[kk];
    iy[j] = negative ? kk - k : k - kk;
    k = kk;
  }
  for (; j < n; j++) iy[j] = 0;
}

}  // namespace celt081
