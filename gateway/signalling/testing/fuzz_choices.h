#ifndef GATEWAY_SIGNALLING_TESTING_FUZZ_CHOICES_H_
#define GATEWAY_SIGNALLING_TESTING_FUZZ_CHOICES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace peergate {

// A fuzzer's input read as a series of choices. Every choice takes bytes
// from the front; once they run out each choice is its first option, so
// that a short input means "the usual" and the fuzzer's additions are the
// surprises.
class FuzzChoices {
 public:
  FuzzChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // 0 to count - 1 (count at most 256).
  size_t Pick(size_t count);
  // True about once in `in`: the rare option.
  bool OneIn(size_t in) { return Pick(in) == in - 1; }
  // Any 32-bit number, 0 once the bytes have run out.
  uint32_t Number();
  // Up to `max_bytes` of the remaining input as they are.
  std::string RawBytes(size_t max_bytes);

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_TESTING_FUZZ_CHOICES_H_
