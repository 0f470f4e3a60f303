/*
 * Pins the token format to one fixed value and then runs a table of URL arguments through Check,
 * one row for each way they can be right or wrong. The rows mint their own tokens with the signer
 * under test, so the fixed value in the first test is what ties the format to other
 * implementations. Time is a constant handed to Check, so no result depends on the day the tests
 * run.
 */
#include "gateway/signalling/call_token_signer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

constexpr char kSecret[] = "a shared secret of the call-control side";
constexpr int64_t kNow = 1'700'000'000;
constexpr uint32_t kLongestLife = 3600;

TEST(CallTokenSignerTest, MintsTheBase64UrlHmacOfCallAndTime) {
  // The same value as `printf '42:1700000300' | openssl dgst -sha256 -hmac
  // 'a shared secret of the call-control side' -binary | basenc --base64url`
  // without its padding: what every integrator's snippet must produce.
  const CallTokenSigner signer(kSecret, kLongestLife);
  // Changing the separator, the order of call and time, the hash or the alphabet breaks this
  // value, and with it every token signed elsewhere.
  EXPECT_EQ(signer.Mint(42, 1'700'000'300), "Zz54aQd7qazH7QIAcnTfPolm6jiMVF3OuDX467n-t-s");
  EXPECT_EQ(signer.MintQuery(42, 1'700'000'300),
            "expires=1700000300&token=Zz54aQd7qazH7QIAcnTfPolm6jiMVF3OuDX467n-t-s");
}

TEST(CallTokenSignerTest, ChecksEveryWayAHandshakeCanCarryAToken) {
  const CallTokenSigner signer(kSecret, kLongestLife);
  const std::string valid = signer.Mint(42, kNow + 60);
  const std::string expires = "expires=" + std::to_string(kNow + 60);
  const std::string token = "token=" + valid;
  std::string flipped = valid;
  // Swaps one character for another of the same alphabet, and never for itself. The token keeps
  // its 43 characters and passes the form checks, so only the comparison can refuse it.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // `name` is printed when a row fails, as all rows share the same two expectations.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    TokenCheck check;
  };
  // Rows sit on both sides of each limit. The short token has 42 characters and the padded one 44,
  // against the 43 required; 43 plus signs have the right length but the wrong alphabet. For the
  // time, kNow is the last second that is not expired, kNow + 3600 the furthest that is valid and
  // kNow + 3601 the first too far ahead. Rows that expect kExpired or kTooFarAhead carry a token
  // signed for exactly that time, since otherwise the signature would fail first and give kWrong.
  const Case cases[] = {
      {"valid", {expires, token}, TokenCheck::kValid},
      {"valid, other order and arguments", {"x=1", token, expires}, TokenCheck::kValid},
      {"valid to the second",
       {"expires=" + std::to_string(kNow), "token=" + signer.Mint(42, kNow)},
       TokenCheck::kValid},
      {"none", {}, TokenCheck::kMissing},
      {"only others", {"ws=1", "expiresx=5"}, TokenCheck::kMissing},
      {"no expires", {token}, TokenCheck::kMalformed},
      {"no token", {expires}, TokenCheck::kMalformed},
      {"token twice", {expires, token, token}, TokenCheck::kMalformed},
      {"expires twice", {expires, expires, token}, TokenCheck::kMalformed},
      {"empty token", {expires, "token="}, TokenCheck::kMalformed},
      {"short token", {expires, "token=" + valid.substr(1)}, TokenCheck::kMalformed},
      {"padded token", {expires, token + "="}, TokenCheck::kMalformed},
      {"standard base64", {expires, "token=" + std::string(43, '+')}, TokenCheck::kMalformed},
      {"expires not decimal", {"expires=17e8", token}, TokenCheck::kMalformed},
      {"expires with a sign", {"expires=-1", token}, TokenCheck::kMalformed},
      {"expires with a leading zero",
       {"expires=0" + std::to_string(kNow + 60), token},
       TokenCheck::kMalformed},
      {"expires too long", {"expires=17000000000000000000000", token}, TokenCheck::kMalformed},
      {"expires empty", {"expires=", token}, TokenCheck::kMalformed},
      {"wrong", {expires, "token=" + flipped}, TokenCheck::kWrong},
      {"another call's", {expires, "token=" + signer.Mint(43, kNow + 60)}, TokenCheck::kWrong},
      {"another time's", {"expires=" + std::to_string(kNow + 61), token}, TokenCheck::kWrong},
      {"another secret's",
       {expires, "token=" + CallTokenSigner("another secret, sixteen+", kLongestLife).Mint(42, kNow + 60)},
       TokenCheck::kWrong},
      {"expired",
       {"expires=" + std::to_string(kNow - 1), "token=" + signer.Mint(42, kNow - 1)},
       TokenCheck::kExpired},
      {"to the end of the longest life",
       {"expires=" + std::to_string(kNow + kLongestLife),
        "token=" + signer.Mint(42, kNow + kLongestLife)},
       TokenCheck::kValid},
      {"beyond the longest life",
       {"expires=" + std::to_string(kNow + kLongestLife + 1),
        "token=" + signer.Mint(42, kNow + kLongestLife + 1)},
       TokenCheck::kTooFarAhead},
      {"in the year 2286", {"expires=9999999999", "token=" + signer.Mint(42, 9999999999)},
       TokenCheck::kTooFarAhead},
      // Forged and expired or far ahead: wrong, so that the time says
      // nothing about a guess.
      {"forged, past",
       {"expires=" + std::to_string(kNow - 1), "token=" + flipped},
       TokenCheck::kWrong},
      {"forged, far ahead", {"expires=9999999999", "token=" + flipped}, TokenCheck::kWrong},
  };
  for (const Case& c : cases) {
    // Every row is checked for call 42, so the token minted for call 43 is well formed and signed
    // with the right secret, yet wrong here.
    const TokenVerdict verdict = signer.Check(42, c.arguments, kNow);
    EXPECT_EQ(verdict.check, c.check) << c.name;
    // Only a valid token's time names it.
    EXPECT_EQ(verdict.expires != 0, c.check == TokenCheck::kValid) << c.name;
  }
}

TEST(CallTokenSignerTest, EveryRefusalHasReasonWords) {
  EXPECT_STREQ(TokenCheckReason(TokenCheck::kValid), "");
  // The list is written out by hand: a new TokenCheck value is covered only once it is added here.
  for (const TokenCheck check :
       {TokenCheck::kMissing, TokenCheck::kMalformed, TokenCheck::kWrong, TokenCheck::kExpired,
        TokenCheck::kTooFarAhead}) {
    EXPECT_STRNE(TokenCheckReason(check), "");
  }
}

}  // namespace
}  // namespace peergate
