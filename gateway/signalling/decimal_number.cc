#include "gateway/signalling/decimal_number.h"

namespace peergate {

bool ParseDecimal(std::string_view text, uint64_t highest, uint64_t* value,
                  LeadingZeros leading_zeros) {
  if (value == nullptr || text.empty()) {
    return false;
  }
  if (leading_zeros == LeadingZeros::kRefused && text.size() > 1 && text[0] == '0') {
    return false;
  }
  uint64_t read = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before it is multiplied, so that no length of digits wraps.
    if (read > (highest - digit) / 10 || digit > highest) {
      return false;
    }
    read = read * 10 + digit;
  }
  *value = read;
  return true;
}

}  // namespace peergate
