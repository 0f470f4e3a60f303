#ifndef GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_
#define GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace peergate {

// Whether a number may have leading zeros.
enum class LeadingZeros {
  // An operator's setting: "0600" is 600.
  kAllowed,
  // A value that one program writes for another (a call id, a port of the
  // call row, a token's expiry), which has one text: "042" is no number,
  // and cannot be taken for octal.
  kRefused,
};

// A number as an operator or the call-control system writes it on the
// command line, in a setting or in the call row: decimal digits only (no
// sign, no blanks, no suffix), at most `highest`. Anything else returns
// false and leaves `value` as it was.
bool ParseDecimal(std::string_view text, uint64_t highest, uint64_t* value,
                  LeadingZeros leading_zeros = LeadingZeros::kAllowed);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_
