// Feeds arbitrary log text to the redaction, with a secret of the input's
// own, and checks that neither a long secret nor anything after a password
// marker comes out.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/logging/secret_redaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t secret_size = std::min<size_t>(bytes[0] % 24, size - 1);
  const std::string_view secret(reinterpret_cast<const char*>(bytes) + 1, secret_size);
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 1 + secret_size,
                              size - 1 - secret_size);
  peergate::SecretRedaction redaction;
  redaction.Add(secret);
  const std::string redacted = redaction.Apply(text);
  const std::string_view placeholder = peergate::kRedacted;
  // A secret that holds a bracket may come out made of a placeholder and
  // the text beside it, which is no leak.
  if (secret.size() >= peergate::kShortestRedactedSecret && secret.find_first_of("[]") == std::string_view::npos &&
      redacted.find(secret) != std::string::npos) {
    std::abort();
  }
  // A shorter secret is not searched for: the text comes out as it came
  // unless it holds a password marker.
  if (secret.size() < peergate::kShortestRedactedSecret && redacted != text &&
      text.find("password_=") == std::string_view::npos &&
      text.find("ice-pwd:") == std::string_view::npos &&
      text.find(" pwd: ") == std::string_view::npos) {
    std::abort();
  }
  // What follows "password_=" in the output is the placeholder or a value's end.
  constexpr std::string_view kMarker = "password_=";
  for (size_t at = redacted.find(kMarker); at != std::string::npos;
       at = redacted.find(kMarker, at + 1)) {
    const std::string_view after = std::string_view(redacted).substr(at + kMarker.size());
    if (!after.empty() && !after.starts_with(placeholder) &&
        std::string_view(" ,\r\n\";").find(after.front()) == std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
