/*
 * Signs a call number and an expiry time with HMAC-SHA256 and checks the pair when it comes back
 * in a handshake's URL. Check picks the two arguments out, refuses what is not in their form, then
 * mints the token anew from the call and the time it was given and compares the two texts, so no
 * issued token has to be stored. The clock comes last: only a token whose signature matched can be
 * told expired or too far ahead.
 */
#include "gateway/signalling/call_token_signer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "gateway/logging/log_lines.h"
#include "gateway/signalling/decimal_number.h"

namespace peergate {
namespace {

constexpr std::string_view kExpiresArgument = "expires=";
constexpr std::string_view kTokenArgument = "token=";
// 32 bytes of HMAC-SHA256 in unpadded base64: ceil(32 * 4 / 3).
constexpr size_t kTokenChars = 43;
// Ten digits, seconds until the year 2286 and more: enough, and far from
// overflow.
constexpr uint64_t kMaxExpires = 9'999'999'999;

std::string Base64Url(const unsigned char* bytes, size_t length) {
  // Four characters for every three bytes begun: 32 bytes give 4 * (34 / 3) = 44, of which one is
  // padding, so 43 remain. EVP_EncodeBlock also writes a closing NUL, which lands on the string's
  // own terminator.
  std::string encoded(4 * ((length + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes,
                                      static_cast<int>(length));
  encoded.resize(static_cast<size_t>(std::max(written, 0)));
  while (!encoded.empty() && encoded.back() == '=') {
    encoded.pop_back();
  }
  std::replace(encoded.begin(), encoded.end(), '+', '-');
  std::replace(encoded.begin(), encoded.end(), '/', '_');
  return encoded;
}

bool IsBase64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Decimal digits without a leading zero, so that one time has one text and
// the signed text is the one in the URL.
std::optional<int64_t> ReadExpires(std::string_view text) {
  uint64_t expires = 0;
  if (!ParseDecimal(text, kMaxExpires, &expires, LeadingZeros::kRefused)) {
    return std::nullopt;
  }
  // The cast cannot change the value, as kMaxExpires lies far below the int64_t limit.
  return static_cast<int64_t>(expires);
}

}  // namespace

CallTokenSigner::CallTokenSigner(std::string secret, uint32_t longest_life_s)
    : secret_(std::move(secret)), longest_life_s_(longest_life_s) {}

std::string CallTokenSigner::Mint(uint32_t call_id, int64_t expires) const {
  const std::string signed_text = std::to_string(call_id) + ":" + std::to_string(expires);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(), mac,
           &mac_length) == nullptr) {
    return {};  // never matches: every check of a token then fails
  }
  return Base64Url(mac, mac_length);
}

std::string CallTokenSigner::MintQuery(uint32_t call_id, int64_t expires) const {
  return std::string(kExpiresArgument) + std::to_string(expires) + "&" +
         std::string(kTokenArgument) + Mint(call_id, expires);
}

TokenVerdict CallTokenSigner::Check(uint32_t call_id,
                                    const std::vector<std::string>& url_arguments,
                                    int64_t now) const {
  std::optional<std::string_view> expires_text;
  std::optional<std::string_view> token;
  // Both views point into url_arguments, which outlives them. A second argument of the same name
  // is refused even when it repeats the first, so there is never a choice between two values.
  for (const std::string& argument : url_arguments) {
    for (auto [name, value] :
         {std::pair{kExpiresArgument, &expires_text}, std::pair{kTokenArgument, &token}}) {
      // The name includes its '=', so "expiresx=5" matches neither. An argument shorter than the
      // name compares unequal.
      if (std::string_view(argument).substr(0, name.size()) == name) {
        if (value->has_value()) {
          return {TokenCheck::kMalformed};
        }
        *value = std::string_view(argument).substr(name.size());
      }
    }
  }
  // Presence counts, not content: "token=" with nothing after it is present, and so ends as
  // malformed instead of missing.
  if (!expires_text && !token) {
    return {TokenCheck::kMissing};
  }
  if (!expires_text || !token) {
    return {TokenCheck::kMalformed};
  }
  const std::optional<int64_t> expires = ReadExpires(*expires_text);
  if (!expires || token->size() != kTokenChars ||
      !std::all_of(token->begin(), token->end(), IsBase64UrlChar)) {
    return {TokenCheck::kMalformed};
  }
  const std::string expected = Mint(call_id, *expires);
  // CRYPTO_memcmp reads kTokenChars bytes from both sides. The token's length was checked above;
  // this check covers Mint's empty result when HMAC fails.
  if (expected.size() != kTokenChars ||
      CRYPTO_memcmp(expected.data(), token->data(), kTokenChars) != 0) {
    return {TokenCheck::kWrong};
  }
  // The second named by expires still counts as valid.
  if (*expires < now) {
    return {TokenCheck::kExpired};
  }
  // With a life of 3600 and now at 1700000000, 1700003600 passes and 1700003601 does not.
  if (*expires - now > longest_life_s_) {
    return {TokenCheck::kTooFarAhead};
  }
  return {TokenCheck::kValid, *expires};
}

const char* TokenCheckReason(TokenCheck check) {
  switch (check) {
    case TokenCheck::kValid:
      break;
    case TokenCheck::kMissing:
      return kTokenMissing;
    case TokenCheck::kMalformed:
      return kTokenMalformed;
    case TokenCheck::kWrong:
      return kTokenWrong;
    case TokenCheck::kExpired:
      return kTokenExpired;
    case TokenCheck::kTooFarAhead:
      return kTokenTooFarAhead;
  }
  return "";
}

}  // namespace peergate
