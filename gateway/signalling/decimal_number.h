#ifndef GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_
#define GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace peergate {

// A number as an operator or the call-control system writes it on the
// command line or in a setting: decimal digits only (no sign, no blanks, no
// suffix), leading zeros allowed, at most `highest`. Anything else returns
// false and leaves `value` as it was.
bool ParseDecimal(std::string_view text, uint64_t highest, uint64_t* value);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_DECIMAL_NUMBER_H_
