#include "celt/mdct.h"

#include <cmath>

namespace celt081 {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

bool Mdct::init(int n, int overlap, int max_shift) {
  n_ = 0;
  if (max_shift < 0 || max_shift > kMaxShift || n < 4 || n > kMaxLength || n % (4 << max_shift) != 0 ||
      overlap < 4 || overlap % 4 != 0 || overlap > ((n >> max_shift) / 2)) {
    return false;
  }
  for (int shift = 0; shift <= max_shift; shift++) {
    const int length = n >> shift;
    if (!fft_[shift].init(length / 4)) return false;
    sigma_[shift] = static_cast<float>(2 * kPi * 0.125f / length);
  }
  trig_.resize(n / 4 + 1);
  for (int k = 0; k <= n / 4; k++) trig_[k] = static_cast<float>(std::cos(2 * kPi * k / n));
  window_.resize(overlap);
  for (int i = 0; i < overlap; i++) {
    const double s = std::sin(0.5 * kPi * (i + 0.5) / overlap);
    window_[i] = static_cast<float>(std::sin(0.5 * kPi * s * s));
  }
  n_ = n;
  overlap_ = overlap;
  max_shift_ = max_shift;
  return true;
}

void Mdct::forward(const float* in, float* out, int shift) const {
  if (n_ == 0 || shift < 0 || shift > max_shift_ || in == nullptr || out == nullptr) return;
  const int length = n_ >> shift;
  const int half = length / 2;
  const int quarter = length / 4;
  const int stride = 1 << shift;
  const int ov = overlap_;
  const int ov_half = ov / 2;
  const int edge = ov / 4;  // complex values that mix two windowed samples
  const float* w = window_.data();
  const float sigma = sigma_[shift];
  const float scale = 1.0f / quarter;

  const Fft& fft = fft_[shift];
  FftComplex buf[Mdct::kMaxLength / 4];
  for (int i = 0; i < quarter; i++) {
    const int a = ov_half + 2 * i;
    const int b = half + ov_half - 1 - 2 * i;
    float re;
    float im;
    if (i < edge) {
      re = w[ov_half - 1 - 2 * i] * in[a + half] + w[ov_half + 2 * i] * in[b];
      im = w[ov_half + 2 * i] * in[a] - w[ov_half - 1 - 2 * i] * in[b - half];
    } else if (i < quarter - edge) {
      re = in[b];
      im = in[a];
    } else {
      const int q = 2 * (i - (quarter - edge));
      re = w[ov - 1 - q] * in[b] - w[q] * in[a - half];
      im = w[ov - 1 - q] * in[a] + w[q] * in[b + half];
    }
    const float c = trig_[i * stride];
    const float s = trig_[(quarter - i) * stride];
    const float yr = -(re * c) - im * s;
    const float yi = -(im * c) + re * s;
    const int slot = fft.slot(i);
    buf[slot].re = (yr + yi * sigma) * scale;
    buf[slot].im = (yi - yr * sigma) * scale;
  }

  fft.forward(buf);

  for (int i = 0; i < quarter; i++) {
    const float fr = static_cast<float>(buf[i].re);
    const float fi = static_cast<float>(buf[i].im);
    const float c = trig_[i * stride];
    const float s = trig_[(quarter - i) * stride];
    const float yr = fi * s + fr * c;
    const float yi = fr * s - fi * c;
    out[2 * i] = yr - yi * sigma;
    out[half - 1 - 2 * i] = yi + yr * sigma;
  }
}

void Mdct::inverse(const float* in, float* out, int shift) const {
  if (n_ == 0 || shift < 0 || shift > max_shift_ || in == nullptr || out == nullptr) return;
  const int length = n_ >> shift;
  const int half = length / 2;
  const int quarter = length / 4;
  const int stride = 1 << shift;
  const int ov = overlap_;
  const int ov_half = ov / 2;
  const float* w = window_.data();
  const float sigma = sigma_[shift];

  const Fft& fft = fft_[shift];
  FftComplex buf[Mdct::kMaxLength / 4];
  for (int i = 0; i < quarter; i++) {
    const float a = in[2 * i];
    const float b = in[half - 1 - 2 * i];
    const float c = trig_[i * stride];
    const float s = trig_[(quarter - i) * stride];
    const float yr = -(b * c) + a * s;
    const float yi = -(b * s) - a * c;
    const int slot = fft.slot(i);
    buf[slot].re = yr - yi * sigma;
    buf[slot].im = yi + yr * sigma;
  }

  fft.inverse(buf);

  float v[Mdct::kMaxLength / 2];
  for (int i = 0; i < quarter; i++) {
    const float re = static_cast<float>(buf[i].re);
    const float im = static_cast<float>(buf[i].im);
    const float c = trig_[i * stride];
    const float s = trig_[(quarter - i) * stride];
    const float yr = re * c - im * s;
    const float yi = im * c + re * s;
    // g_i = (yr - yi*sigma, yi + yr*sigma): its real part goes forwards, its
    // imaginary part backwards.
    v[2 * i] = -(yr - yi * sigma);
    v[half - 1 - 2 * i] = yi + yr * sigma;
  }

  for (int m = 0; m < ov_half; m++) out[m] = -(w[m] * v[ov_half - 1 - m]);
  for (int m = ov_half; m < ov; m++) out[m] = w[m] * v[m - ov_half];
  for (int m = ov; m < half; m++) out[m] = v[m - ov_half];
  for (int m = half; m < half + ov_half; m++) out[m] = w[half + ov - 1 - m] * v[m - ov_half];
  for (int m = half + ov_half; m < half + ov; m++) out[m] = w[half + ov - 1 - m] * v[length + ov_half - 1 - m];
}

}  // namespace celt081
