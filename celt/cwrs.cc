#include "celt/cwrs.h"

#include <cstdlib>

namespace celt081 {
namespace {

constexpr int kRowSize = kMaxPulses + 2;

// Largest n for which V(n, K) fits, per K < 15 (n >= 14 side of the test).
constexpr int kMaxN[15] = {32767, 32767, 32767, 1476, 283, 109, 60, 40, 29, 24, 20, 18, 16, 14, 13};
// Largest K for which V(n, K) fits, per n < 15.
constexpr int kMaxK[15] = {32767, 32767, 32767, 32767, 1172, 238, 95, 53, 36, 27, 22, 18, 16, 15, 13};

// row = U(1, 0..kmax).
void first_row(uint32_t* row, int kmax) {
  row[0] = 0;
  for (int k = 1; k <= kmax; k++) row[k] = 1;
}

// U(m, .) -> U(m + 1, .): U(m+1, k) = U(m, k) + U(m, k-1) + U(m+1, k-1).
void next_row(uint32_t* row, int kmax) {
  uint32_t previous_old = row[0];  // U(m, k-1)
  row[0] = 0;
  for (int k = 1; k <= kmax; k++) {
    const uint32_t old = row[k];
    row[k] = old + previous_old + row[k - 1];
    previous_old = old;
  }
}

// U(m, .) -> U(m - 1, .), m >= 2: U(m-1, k) = U(m, k) - U(m, k-1) - U(m-1, k-1).
void previous_row(uint32_t* row, int kmax) {
  uint32_t previous_old = row[0];
  row[0] = 0;
  for (int k = 1; k <= kmax; k++) {
    const uint32_t old = row[k];
    row[k] = old - previous_old - row[k - 1];
    previous_old = old;
  }
}

// row = U(n, 0..kmax), n >= 1.
void row_for(uint32_t* row, int n, int kmax) {
  first_row(row, kmax);
  for (int m = 1; m < n; m++) next_row(row, kmax);
}

bool valid_shape(int n, int K) { return n >= 2 && K >= 0 && K <= kMaxPulses && pvq_fits_in32(n, K); }

}  // namespace

bool pvq_fits_in32(int n, int K) {
  if (n < 0 || K < 0) return false;
  if (n >= 14) return K < 14 && n <= kMaxN[K];
  return K <= kMaxK[n];
}

uint32_t pvq_size(int n, int K) {
  if (n < 0 || K < 0 || K > kMaxPulses || !pvq_fits_in32(n, K)) return 0;
  if (K == 0) return 1;
  if (n == 0) return 0;
  uint32_t row[kRowSize];
  row_for(row, n, K + 1);
  return row[K] + row[K + 1];
}

void encode_pulses(const int* iy, int n, int K, RangeEncoder& enc) {
  if (iy == nullptr || K == 0 || !valid_shape(n, K)) return;
  uint32_t row[kRowSize];
  first_row(row, K + 1);
  uint32_t index = 0;
  int k = 0;  // pulses from the current position to the end
  for (int j = n - 1; j >= 0; j--) {
    const int kj = k + std::abs(iy[j]);
    if (kj > K) return;  // not a vector of K pulses
    index += row[k];
    if (iy[j] < 0) index += row[kj + 1];
    k = kj;
    if (j > 0) next_row(row, K + 1);
  }
  if (k != K) return;
  enc.enc_uint(index, row[K] + row[K + 1]);
}

void decode_pulses(int* iy, int n, int K, RangeDecoder& dec) {
  if (iy == nullptr || n <= 0) return;
  for (int j = 0; j < n; j++) iy[j] = 0;
  if (K == 0 || !valid_shape(n, K)) return;
  uint32_t row[kRowSize];
  row_for(row, n, K + 1);
  uint32_t i = dec.dec_uint(row[K] + row[K + 1]);
  int k = K;
  for (int j = 0; j < n; j++) {
    const int m = n - j;
    const bool negative = i >= row[k + 1];
    if (negative) i -= row[k + 1];
    int kk = k;
    while (kk > 0 && row[kk] > i) kk--;
    i -= row[kk];
    iy[j] = negative ? -(k - kk) : k - kk;
    k = kk;
    if (m > 1) previous_row(row, K + 1);
  }
}

}  // namespace celt081
