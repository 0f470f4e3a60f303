#ifndef GATEWAY_SIGNALLING_STYLED_JSON_H_
#define GATEWAY_SIGNALLING_STYLED_JSON_H_

#include <json/value.h>

#include <string>

namespace peergate {

// Writes `value` in the styled layout that browsers' signalling clients of
// this system have always received: members one per line in byte order of
// their keys, three spaces per level, a final line feed. Strings carry only
// the escapes \" \\ \b \f \n \r \t and \u00XX (upper-case hex) for the other
// control bytes; every other byte, UTF-8 or not, is written as it is.
//
// The signalling messages hold objects, strings and integers (plus booleans
// and null); a value holding an array or a fraction is refused: returns
// false and leaves `out` untouched.
bool WriteStyledJson(const Json::Value& value, std::string* out);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_STYLED_JSON_H_
