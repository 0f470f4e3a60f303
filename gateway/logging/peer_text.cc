/*
 * Makes text fit for a log line through one shared loop; the two public functions differ only in
 * whether a backslash is escaped.
 */
#include "gateway/logging/peer_text.h"

namespace peergate {
namespace {

std::string Escaped(std::string_view text, size_t max_bytes, bool escape_backslash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The cut comes before the escaping, so the result can be longer than max_bytes: 200 control
  // bytes become 800 characters.
  const std::string_view shown = text.substr(0, max_bytes);
  std::string escaped;
  escaped.reserve(shown.size() + 32);
  for (const char c : shown) {
    // A plain char may be negative from 0x80 on, which would give kHex a negative index.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || (escape_backslash && byte == '\\')) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  if (shown.size() < text.size()) {
    escaped += "... (" + std::to_string(text.size()) + " bytes)";
  }
  return escaped;
}

}  // namespace

std::string PeerText(std::string_view text, size_t max_bytes) {
  return Escaped(text, max_bytes, true);
}

std::string LineText(std::string_view text, size_t max_bytes) {
  return Escaped(text, max_bytes, false);
}

}  // namespace peergate
