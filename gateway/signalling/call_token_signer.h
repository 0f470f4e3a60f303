#ifndef GATEWAY_SIGNALLING_CALL_TOKEN_SIGNER_H_
#define GATEWAY_SIGNALLING_CALL_TOKEN_SIGNER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peergate {

// What a handshake's call token was found to be.
enum class TokenCheck {
  kValid,
  kMissing,    // neither expires= nor token= in the URL
  kMalformed,  // one without the other, twice, or not in their form
  kWrong,      // not signed with the secret for this call and time
  kExpired,    // signed, but its time has passed
  kTooFarAhead,  // signed, but its time lies further ahead than a token may live
};

// A check's outcome. A valid token is named by its call and its time (one
// secret makes one token of them), so `expires` tells one caller's token
// from another's.
struct TokenVerdict {
  TokenCheck check = TokenCheck::kMissing;
  int64_t expires = 0;  // the token's time (UNIX seconds) when it is valid
};

// Call tokens: the call-control side, which serves the browser its page,
// signs "CALL_ID:EXPIRES" with a secret it shares with the gateway, and the
// page opens the websocket with ?expires=EXPIRES&token=TOKEN. Whoever only
// reaches the port has no token, and a token opens only its own call and
// only until it expires (UNIX seconds). TOKEN is the unpadded base64url of
// the HMAC-SHA256 of the text "CALL_ID:EXPIRES", both in decimal. A token
// whose time lies more than `longest_life_s` ahead is refused: a link that
// lives for years is a password nobody changes.
class CallTokenSigner {
 public:
  // `secret` must not be empty (the settings see to it); `longest_life_s`
  // is PEERGATE_TOKEN_MAX_SECONDS.
  CallTokenSigner(std::string secret, uint32_t longest_life_s);

  // The URL arguments that open call `call_id` until `expires`:
  // "expires=EXPIRES&token=TOKEN".
  std::string MintQuery(uint32_t call_id, int64_t expires) const;
  // TOKEN alone.
  std::string Mint(uint32_t call_id, int64_t expires) const;

  // Checks the URL arguments of a handshake ("name=value" each, as the
  // websocket library splits them at '&') for call `call_id` at `now`
  // (UNIX seconds). The token is compared in constant time; a token for
  // another call or another time is wrong, whatever its time.
  TokenVerdict Check(uint32_t call_id, const std::vector<std::string>& url_arguments,
                     int64_t now) const;

  uint32_t longest_life_s() const { return longest_life_s_; }

 private:
  std::string secret_;
  uint32_t longest_life_s_;
};

// The words a refusal is logged with; empty for kValid.
const char* TokenCheckReason(TokenCheck check);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_CALL_TOKEN_SIGNER_H_
