/*
 * Quotes the head of a peer's text for a log line, escaping bytes through snprintf.
 */
#include "gateway/peer_text_stopgap.h"

#include <cstdio>

namespace peergate {
namespace {
constexpr size_t kQuotedBytes = 200;
}

std::string EscapedPeerTextStopgap(std::string_view text) {
  std::string quoted;
  const std::string_view head = text.substr(0, kQuotedBytes);
  for (char c : head) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || byte == '\\') {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  // Text of exactly 200 bytes is quoted whole, without the length note.
  if (head.size() < text.size()) {
    quoted += "... (" + std::to_string(text.size()) + " bytes)";
  }
  return quoted;
}

}  // namespace peergate
