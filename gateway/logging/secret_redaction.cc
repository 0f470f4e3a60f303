#include "gateway/logging/secret_redaction.h"

#include <algorithm>
#include <utility>

namespace peergate {
namespace {

// The markers after which a text holds an ICE password.
constexpr std::string_view kPasswordMarkers[] = {"password_=", "ice-pwd:", " pwd: "};

// A part of the text to redact: [first, second).
using Span = std::pair<size_t, size_t>;

bool EndsValue(char c) {
  return c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '"' || c == ';';
}

void FindSecret(std::string_view text, std::string_view secret, std::vector<Span>* spans) {
  for (size_t at = text.find(secret); at != std::string_view::npos;
       at = text.find(secret, at + 1)) {
    spans->emplace_back(at, at + secret.size());
  }
}

void FindAfterMarker(std::string_view text, std::string_view marker, std::vector<Span>* spans) {
  for (size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    size_t end = start;
    while (end < text.size() && !EndsValue(text[end])) ++end;
    if (end > start) spans->emplace_back(start, end);
  }
}

}  // namespace

SecretRedaction& SecretRedaction::ForThisProcess() {
  static SecretRedaction* const redaction = new SecretRedaction;
  return *redaction;
}

void SecretRedaction::Add(std::string_view secret) {
  if (secret.size() < kShortestRedactedSecret) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) {
    secrets_.emplace_back(secret);
  }
}

// Every part is found in the text as it came, so that no replacement can
// hide another secret or a marker (a password "pw" inside "password_=")
// from the search, and overlapping parts go as one.
std::string SecretRedaction::Apply(std::string_view text) const {
  std::vector<Span> spans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& secret : secrets_) FindSecret(text, secret, &spans);
  }
  for (const std::string_view marker : kPasswordMarkers) FindAfterMarker(text, marker, &spans);
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end());
  std::string redacted;
  size_t copied = 0;
  for (size_t index = 0; index < spans.size();) {
    const size_t start = spans[index].first;
    size_t end = spans[index].second;
    for (++index; index < spans.size() && spans[index].first <= end; ++index) {
      end = std::max(end, spans[index].second);
    }
    redacted.append(text.substr(copied, start - copied)).append(kRedacted);
    copied = end;
  }
  return redacted.append(text.substr(copied));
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
