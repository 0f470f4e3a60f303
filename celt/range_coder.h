// The range coder of the bitstream: a front-to-back range-coded region and a
// back-to-front raw-bit region sharing one frame buffer.
//
// Stable interface (the band code calls exactly these): RangeEncoder::encode,
// encode_bin, bit_prob, enc_uint, enc_bits, tell, tell_frac, finish;
// RangeDecoder::decode, decode_bin, update, bit_prob, dec_uint, dec_bits,
// tell, tell_frac. tell() is the whole-bit count ("tell(0)") and tell_frac()
// the eighth-bit count ("tell(3)").
//
// Neither side ever aborts: the decoder reads zero bytes past either end of
// its buffer (counting them for tell, as a frame of the original would), and
// the encoder drops what does not fit and reports it through overflowed().
#ifndef CELT_RANGE_CODER_H_
#define CELT_RANGE_CODER_H_

#include <cstdint>

namespace celt081 {

// Number of significant bits: ilog(0) = 0, ilog(1) = 1, ilog(256) = 9.
inline int ilog(uint32_t x) {
  return x == 0 ? 0 : 32 - __builtin_clz(x);
}

class RangeEncoder {
 public:
  // buffer must hold len bytes and outlive the encoder's use of it.
  void init(unsigned char* buffer, int len);

  // Codes the symbol [fl, fh) out of ft (0 <= fl < fh <= ft).
  void encode(uint32_t fl, uint32_t fh, uint32_t ft);
  // As encode with ft = 1 << bits.
  void encode_bin(uint32_t fl, uint32_t fh, int bits);
  // A binary value whose probability of being 1 is p / 65536.
  void bit_prob(int val, uint32_t p);
  // 0 <= v < ft, 2 <= ft.
  void enc_uint(uint32_t v, uint32_t ft);
  // The w low bits of v as raw bits, 1 <= w <= 32.
  void enc_bits(uint32_t v, int w);

  int tell() const { return tell_bits(0); }
  int tell_frac() const { return tell_bits(3); }

  // Flushes the range coder, zeroes the gap between both regions and stores
  // the last partial raw byte. After this the buffer holds the frame.
  void finish();

  // True if a byte did not fit (the frame is then not valid).
  bool overflowed() const { return overflow_; }

 private:
  void carry_out(int c);
  void put_front(int byte);
  void put_raw(uint32_t v, int w);
  void normalise();
  int tell_bits(int frac) const;

  unsigned char* buf_ = nullptr;
  int len_ = 0;
  uint32_t low_ = 0;
  uint32_t rng_ = 0;
  int rem_ = -1;
  uint32_t ext_ = 0;
  int offs_ = 0;
  int end_ = 0;
  uint32_t end_byte_ = 0;
  int end_bits_left_ = 8;
  int nb_end_bits_ = 0;
  bool overflow_ = false;
};

class RangeDecoder {
 public:
  // buffer must hold len >= 0 bytes and outlive the decoder's use of it.
  void init(const unsigned char* buffer, int len);

  // Returns a value in [0, ft) locating the next symbol; it must be followed
  // by exactly one update() with the same ft.
  uint32_t decode(uint32_t ft);
  uint32_t decode_bin(int bits);
  void update(uint32_t fl, uint32_t fh, uint32_t ft);
  // A binary value whose probability of being 1 is p / 65536.
  int bit_prob(uint32_t p);
  // A uniform integer in [0, ft), 2 <= ft. A coded value above ft - 1 is
  // clamped (the stream is then damaged, but decoding goes on).
  uint32_t dec_uint(uint32_t ft);
  // w raw bits, 1 <= w <= 32.
  uint32_t dec_bits(int w);

  int tell() const { return tell_bits(0); }
  int tell_frac() const { return tell_bits(3); }

  // True if dec_uint had to clamp a value or the raw bits ran past the front
  // of the buffer.
  bool damaged() const { return damaged_; }

 private:
  int next_byte();
  uint32_t get_raw(int w);
  void normalise();
  int tell_bits(int frac) const;

  const unsigned char* buf_ = nullptr;
  int len_ = 0;
  int consumed_ = 0;
  int back_ = 0;
  uint32_t rng_ = 0;
  uint32_t dif_ = 0;
  int rem_ = 0;
  uint32_t nrm_ = 1;
  uint32_t end_byte_ = 0;
  int end_bits_left_ = 0;
  int nb_end_bits_ = 0;
  bool damaged_ = false;
};

}  // namespace celt081

#endif  // CELT_RANGE_CODER_H_
