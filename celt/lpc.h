// Linear prediction for the concealment: the 24 coefficients of the
// synthesis history, and the filters that take a signal to its prediction
// residual and back.
#ifndef CELT_LPC_H_
#define CELT_LPC_H_

namespace celt081 {

inline constexpr int kLpcOrder = 24;

// lpc[0..kLpcOrder-1] of x[0..n-1], with window[0..overlap-1] rising over
// the first overlap samples and falling over the last (2 * overlap <= n).
// The prediction-error filter is 1 + sum_j lpc[j] z^-(j+1); coefficients
// after the point where the recursion reaches 30 dB of prediction gain are 0.
void lpc_analysis(const float* x, int n, const float* window, int overlap, float* lpc);

// r[i] = x[i] + sum_j lpc[j] * x[i-1-j] for i = 0..n-1; x[-kLpcOrder..-1]
// are the filter's memory and must be readable.
void lpc_residual(const float* x, int n, const float* lpc, float* r);

// y[i] = e[i] - sum_j lpc[j] * y[i-1-j] for i = 0..n-1; y[-kLpcOrder..-1]
// hold the filter's memory on entry.
void lpc_synthesis(const float* e, int n, const float* lpc, float* y);

}  // namespace celt081

#endif  // CELT_LPC_H_
