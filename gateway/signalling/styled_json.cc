#include "gateway/signalling/styled_json.h"

#include <string_view>

namespace peergate {
namespace {

constexpr std::string_view kIndentStep = "   ";

bool IsWritable(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::booleanValue:
    case Json::stringValue:
      return true;
    case Json::objectValue:
      for (const auto& member : value) {
        if (!IsWritable(member)) {
          return false;
        }
      }
      return true;
    default:
      return false;
  }
}

void AppendQuoted(std::string_view text, std::string& document) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  document += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        document += "\\\"";
        break;
      case '\\':
        document += "\\\\";
        break;
      case '\b':
        document += "\\b";
        break;
      case '\f':
        document += "\\f";
        break;
      case '\n':
        document += "\\n";
        break;
      case '\r':
        document += "\\r";
        break;
      case '\t':
        document += "\\t";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          document += "\\u00";
          document += kHex[byte >> 4];
          document += kHex[byte & 0xF];
        } else {
          document += c;
        }
      }
    }
  }
  document += '"';
}

// A nested object's brace stays on its member's line: the line then ends in
// the blank after the colon.
void StartLine(const std::string& indent, std::string& document) {
  if (!document.empty()) {
    if (document.back() == ' ') {
      return;
    }
    if (document.back() != '\n') {
      document += '\n';
    }
  }
  document += indent;
}

void AppendValue(const Json::Value& value, std::string& indent, std::string& document) {
  switch (value.type()) {
    case Json::nullValue:
      document += "null";
      break;
    case Json::intValue:
      document += std::to_string(value.asLargestInt());
      break;
    case Json::uintValue:
      document += std::to_string(value.asLargestUInt());
      break;
    case Json::booleanValue:
      document += value.asBool() ? "true" : "false";
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      AppendQuoted(std::string_view(begin, static_cast<size_t>(end - begin)), document);
      break;
    }
    default: {  // objectValue; IsWritable has refused the rest
      if (value.empty()) {
        document += "{}";
        break;
      }
      StartLine(indent, document);
      document += '{';
      indent += kIndentStep;
      const Json::Value::Members names = value.getMemberNames();
      for (size_t i = 0; i < names.size(); ++i) {
        StartLine(indent, document);
        AppendQuoted(names[i], document);
        document += " : ";
        AppendValue(value[names[i]], indent, document);
        if (i + 1 < names.size()) {
          document += ',';
        }
      }
      indent.resize(indent.size() - kIndentStep.size());
      StartLine(indent, document);
      document += '}';
    }
  }
}

}  // namespace

bool WriteStyledJson(const Json::Value& value, std::string* out) {
  if (out == nullptr || !IsWritable(value)) {
    return false;
  }
  std::string document;
  std::string indent;
  AppendValue(value, indent, document);
  document += '\n';
  *out = std::move(document);
  return true;
}

}  // namespace peergate
