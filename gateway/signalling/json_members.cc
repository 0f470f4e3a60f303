#include "gateway/signalling/json_members.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

bool DecimalTextAsInt(const std::string& text, int* out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) {
    return false;
  }
  *out = static_cast<int>(parsed);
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
