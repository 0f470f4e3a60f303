#include "gateway/logging/secret_redaction.h"

#include <algorithm>

namespace peergate {
namespace {

// The markers after which a text holds an ICE password.
constexpr std::string_view kPasswordMarkers[] = {"password_=", "ice-pwd:", " pwd: "};

bool EndsValue(char c) {
  return c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '"' || c == ';';
}

void ReplaceAll(std::string& text, std::string_view secret) {
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + sizeof kRedacted - 1)) {
    text.replace(at, secret.size(), kRedacted);
  }
}

void RedactAfterMarker(std::string& text, std::string_view marker) {
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    const size_t start = at + marker.size();
    size_t end = start;
    while (end < text.size() && !EndsValue(text[end])) ++end;
    if (end > start) text.replace(start, end - start, kRedacted);
    at = start;
  }
}

}  // namespace

SecretRedaction& SecretRedaction::ForThisProcess() {
  static SecretRedaction* const redaction = new SecretRedaction;
  return *redaction;
}

void SecretRedaction::Add(std::string_view secret) {
  if (secret.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) {
    secrets_.emplace_back(secret);
    // The longest first, so that a secret that holds another goes whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }
}

std::string SecretRedaction::Apply(std::string_view text) const {
  std::string redacted(text);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& secret : secrets_) ReplaceAll(redacted, secret);
  }
  for (const std::string_view marker : kPasswordMarkers) RedactAfterMarker(redacted, marker);
  return redacted;
}

std::vector<std::string> IcePasswordsOf(std::string_view sdp) {
  static constexpr std::string_view kAttribute = "a=ice-pwd:";
  std::vector<std::string> passwords;
  for (size_t at = sdp.find(kAttribute); at != std::string_view::npos;
       at = sdp.find(kAttribute, at + 1)) {
    const size_t start = at + kAttribute.size();
    const size_t end = sdp.find_first_of("\r\n", start);
    const std::string_view password = sdp.substr(start, end - start);
    if (!password.empty()) passwords.emplace_back(password);
  }
  return passwords;
}

}  // namespace peergate
