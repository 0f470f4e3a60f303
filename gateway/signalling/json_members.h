#ifndef GATEWAY_SIGNALLING_JSON_MEMBERS_H_
#define GATEWAY_SIGNALLING_JSON_MEMBERS_H_

#include <json/value.h>

#include <string>
#include <string_view>

// Reading members of the signalling messages with the member-type rules that
// browsers' clients rely on. Each returns false, leaving `out` untouched, when
// the member counts as absent; a `value` that is not an object has no members.
namespace peergate {

// A string is taken as it is; a boolean becomes "true"/"false" and a number
// its decimal text. Missing, null, array and object members are absent.
bool GetStringFromJsonObject(const Json::Value& value, std::string_view key, std::string* out);

// A string counts only when it is a decimal integer within 32 bits: digits,
// a minus before them or none, and nothing else. Otherwise a number within 32
// bits (cut towards zero), a boolean (0/1) or null (0) is taken; arrays and
// objects are absent.
bool GetIntFromJsonObject(const Json::Value& value, std::string_view key, int* out);

// Any member, null included.
bool GetValueFromJsonObject(const Json::Value& value, std::string_view key, Json::Value* out);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_JSON_MEMBERS_H_
