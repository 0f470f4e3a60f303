#include "gateway/signalling/json_members.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

const Json::Value* FindMember(const Json::Value& value, std::string_view key) {
  if (!value.isObject()) {
    return nullptr;
  }
  return value.find(key.data(), key.data() + key.size());
}

bool ScalarAsText(const Json::Value& value, std::string* out) {
  if (value.isString()) {
    *out = value.asString();
    return true;
  }
  if (value.isBool()) {
    *out = value.asBool() ? "true" : "false";
    return true;
  }
  // isInt/isUInt also hold for a double with an integral value in range,
  // which therefore reads as a plain integer ("3", not "3.0").
  if (value.isInt()) {
    *out = std::to_string(value.asInt());
    return true;
  }
  if (value.isUInt()) {
    *out = std::to_string(value.asUInt());
    return true;
  }
  if (value.isDouble()) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value.asDouble());
    *out = text;
    return true;
  }
  return false;
}

// A minus or none, then decimal digits and nothing after them, a NUL
// included: read by the parser of every other number the gateway takes, so
// that " 7", "+7" or "7e0" mean here what they mean there (nothing).
bool DecimalTextAsInt(std::string_view text, int* out) {
  const bool negative = text.starts_with('-');
  if (negative) {
    text.remove_prefix(1);
  }
  const uint64_t highest = negative ? uint64_t{1} << 31 : INT_MAX;
  uint64_t magnitude = 0;
  if (!ParseDecimal(text, highest, &magnitude)) {
    return false;
  }
  *out = static_cast<int>(negative ? -static_cast<int64_t>(magnitude)
                                   : static_cast<int64_t>(magnitude));
  return true;
}

}  // namespace

bool GetStringFromJsonObject(const Json::Value& value, std::string_view key, std::string* out) {
  const Json::Value* member = FindMember(value, key);
  return member != nullptr && out != nullptr && ScalarAsText(*member, out);
}

bool GetIntFromJsonObject(const Json::Value& value, std::string_view key, int* out) {
  const Json::Value* member = FindMember(value, key);
  if (member == nullptr || out == nullptr) {
    return false;
  }
  if (member->isString()) {
    return DecimalTextAsInt(member->asString(), out);
  }
  if (!member->isConvertibleTo(Json::intValue)) {
    return false;
  }
  *out = member->asInt();
  return true;
}

bool GetValueFromJsonObject(const Json::Value& value, std::string_view key, Json::Value* out) {
  const Json::Value* member = FindMember(value, key);
  if (member == nullptr || out == nullptr) {
    return false;
  }
  *out = *member;
  return true;
}

}  // namespace peergate
