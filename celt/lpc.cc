#include "celt/lpc.h"

#include "celt/mode.h"

namespace celt081 {
namespace {

// White noise under the signal and a lag window keep the recursion well
// conditioned; both are the original's double-precision steps.
void condition(float* R) {
  R[0] = static_cast<float>(static_cast<double>(R[0]) * 1.0001);
  for (int k = 1; k <= kLpcOrder; k++) {
    const double c = 0.008 * k;
    const double value = R[k];
    R[k] = static_cast<float>(value - (value * c) * c);
  }
}

void levinson(const float* R, float* lpc) {
  for (int i = 0; i < kLpcOrder; i++) lpc[i] = 0;
  float err = R[0];
  for (int i = 0; i < kLpcOrder; i++) {
    float s = 0;
    for (int j = 0; j < i; j++) s = s + lpc[j] * R[i - j];
    s = s + R[i + 1];
    const float k = -(s / err);
    lpc[i] = k;
    for (int j = 0; j < (i + 1) / 2; j++) {
      const float u = lpc[j];
      const float v = lpc[i - 1 - j];
      lpc[j] = u + k * v;
      lpc[i - 1 - j] = v + k * u;
    }
    err = err - (k * k) * err;
    if (static_cast<double>(err) < 0.001 * static_cast<double>(R[0])) break;
  }
}

// R[k] = sum over i = k..n-1 of w[i] * w[i-k], each a float sum in index
// order. Four lags at a time, each in a lane of its own doing exactly the
// operations of its own sum: the sums are long chains of dependent
// additions, and four independent chains run almost as fast as one.
void autocorrelation(const float* w, int n, float* R) {
  constexpr int kLanes = 4;
  int k0 = 0;
  for (; k0 + kLanes <= kLpcOrder + 1; k0 += kLanes) {
    float sum[kLanes] = {};
    for (int i = k0; i < k0 + kLanes - 1; i++) {
      for (int l = 0; l <= i - k0; l++) sum[l] = sum[l] + w[i] * w[i - k0 - l];
    }
    for (int i = k0 + kLanes - 1; i < n; i++) {
      for (int l = 0; l < kLanes; l++) sum[l] = sum[l] + w[i] * w[i - k0 - l];
    }
    for (int l = 0; l < kLanes; l++) R[k0 + l] = sum[l];
  }
  for (int k = k0; k <= kLpcOrder; k++) {
    float sum = 0;
    for (int i = k; i < n; i++) sum = sum + w[i] * w[i - k];
    R[k] = sum;
  }
}

}  // namespace

void lpc_analysis(const float* x, int n, const float* window, int overlap, float* lpc) {
  if (x == nullptr || window == nullptr || lpc == nullptr || n > kMaxPeriod || overlap < 0 ||
      2 * overlap > n) {
    return;
  }
  float w[kMaxPeriod];
  for (int i = 0; i < n; i++) w[i] = x[i];
  for (int i = 0; i < overlap; i++) {
    w[i] = x[i] * window[i];
    w[n - 1 - i] = x[n - 1 - i] * window[i];
  }
  float R[kLpcOrder + 1];
  autocorrelation(w, n, R);
  R[0] = R[0] + 10.0f;
  condition(R);
  levinson(R, lpc);
}

void lpc_residual(const float* x, int n, const float* lpc, float* r) {
  if (x == nullptr || lpc == nullptr || r == nullptr) return;
  // Four outputs at a time, each in a lane of its own with the operations
  // of its own sum (as for the autocorrelation).
  constexpr int kLanes = 4;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    float sum[kLanes];
    for (int l = 0; l < kLanes; l++) sum[l] = x[i + l];
    for (int j = 0; j < kLpcOrder; j++) {
      for (int l = 0; l < kLanes; l++) sum[l] = sum[l] + lpc[j] * x[i + l - 1 - j];
    }
    for (int l = 0; l < kLanes; l++) r[i + l] = sum[l];
  }
  for (; i < n; i++) {
    float sum = x[i];
    for (int j = 0; j < kLpcOrder; j++) sum = sum + lpc[j] * x[i - 1 - j];
    r[i] = sum;
  }
}

void lpc_synthesis(const float* e, int n, const float* lpc, float* y) {
  if (e == nullptr || lpc == nullptr || y == nullptr) return;
  for (int i = 0; i < n; i++) {
    float sum = e[i];
    for (int j = 0; j < kLpcOrder; j++) sum = sum - lpc[j] * y[i - 1 - j];
    y[i] = sum;
  }
}

}  // namespace celt081
