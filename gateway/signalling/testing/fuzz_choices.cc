#include "gateway/signalling/testing/fuzz_choices.h"

#include <algorithm>

namespace peergate {

size_t FuzzChoices::Pick(size_t count) {
  if (size_ == 0 || count <= 1) return 0;
  const size_t choice = *data_ % count;
  ++data_;
  --size_;
  return choice;
}

uint32_t FuzzChoices::Number() {
  uint32_t number = 0;
  for (int i = 0; i < 4; ++i) number = (number << 8) | static_cast<uint32_t>(Pick(256));
  return number;
}

std::string FuzzChoices::RawBytes(size_t max_bytes) {
  const size_t taken = std::min(max_bytes, size_);
  std::string bytes(reinterpret_cast<const char*>(data_), taken);
  data_ += taken;
  size_ -= taken;
  return bytes;
}

}  // namespace peergate
