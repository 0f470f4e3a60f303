#include "gateway/signalling/sdp_syntax.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace peergate {
namespace {

bool IsAlphaNumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsTokenChar(char c) {
  // RFC 4566: %x21 / %x23-27 / %x2A-2B / %x2D-2E / %x30-39 / %x41-5A / %x5E-7E
  return c == 0x21 || (c >= 0x23 && c <= 0x27) || c == 0x2A || c == 0x2B || c == 0x2D ||
         c == 0x2E || (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) ||
         (c >= 0x5E && c <= 0x7E);
}

bool IsHostLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxHostLabelBytes || label.front() == '-' ||
      label.back() == '-') {
    return false;
  }
  for (char c : label) {
    if (!IsAlphaNumeric(c) && c != '-') return false;
  }
  return true;
}

bool IsLocalSuffix(std::string_view label) {
  if (label.size() != 5) return false;
  for (size_t i = 0; i < label.size(); ++i) {
    if ((label[i] | 0x20) != "local"[i]) return false;
  }
  return true;
}

bool IsMulticastDnsName(std::string_view text) {
  if (text.size() > kMaxHostNameBytes) return false;
  const std::vector<std::string_view> labels = SplitFields(text, '.');
  if (labels.size() < 2 || !IsLocalSuffix(labels.back())) return false;
  for (std::string_view label : labels) {
    if (!IsHostLabel(label)) return false;
  }
  return true;
}

bool IsIpLiteral(std::string_view text) {
  if (text.size() >= INET6_ADDRSTRLEN) return false;
  const std::string copy(text);
  in6_addr address;
  return inet_pton(AF_INET, copy.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

}  // namespace

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsIceChars(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsAlphaNumeric(c) && c != '+' && c != '/') return false;
  }
  return true;
}

bool IsPeerAddress(std::string_view text) {
  return IsIpLiteral(text) || IsMulticastDnsName(text);
}

std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view AfterFirstBlank(std::string_view text) {
  const size_t blank = text.find(' ');
  return blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
}

std::vector<SdpLine> SdpLines(std::string_view sdp) {
  std::vector<SdpLine> lines;
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    end = end == std::string_view::npos ? sdp.size() : end + 1;
    SdpLine line{sdp.substr(start, end - start), sdp.substr(start, end - start)};
    if (line.text.ends_with('\n')) line.text.remove_suffix(1);
    if (line.text.ends_with('\r')) line.text.remove_suffix(1);
    lines.push_back(line);
    start = end;
  }
  return lines;
}

}  // namespace peergate
