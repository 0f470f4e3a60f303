/*
 * Judge runs the origin check, the token check, the taken-call check and the session limit in
 * turn, and returns the first refusal it meets. CheckOrigin and CheckToken pass with an empty
 * verdict when the setting behind them is absent. The limit is compared with a count that only
 * OnSessionOpen and OnSessionClose change, so the caller has to report each session's start and
 * end.
 */
#include "gateway/websocket/websocket_admission.h"

#include <libwebsockets.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/websocket/client_address.h"
#include "gateway/websocket/client_warnings.h"
#include "rtc_base/logging.h"

namespace {

// Origins longer than this are not in any sane allow-list.
constexpr int kOriginBufferBytes = 512;
// Arguments read from one URL. The library's header table holds fewer
// fragments than this in all, so that every argument is read, wherever the
// token stands among a page's own.
constexpr int kMaxUrlArguments = 256;

std::optional<peergate::CallTokenSigner> SignerOf(const std::optional<std::string>& secret,
                                                  unsigned int token_max_seconds) {
  if (!secret) {
    return std::nullopt;
  }
  return peergate::CallTokenSigner(*secret, token_max_seconds);
}

// The handshake URL's arguments as the library split them at '&', each
// "name=value" and URL-decoded, whole: their lengths are bounded by the
// library's header buffer.
std::vector<std::string> UrlArguments(lws* wsi) {
  std::vector<std::string> arguments;
  for (int index = 0; index < kMaxUrlArguments; ++index) {
    const int size = lws_hdr_fragment_length(wsi, WSI_TOKEN_HTTP_URI_ARGS, index);
    // One byte more than the fragment for the terminator: "a=b" has length 3, is copied into 4
    // bytes and is cut back to 3 below. A length of zero or less still gives a valid one-byte
    // buffer.
    std::string argument(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
    const int length = lws_hdr_copy_fragment(wsi, argument.data(), static_cast<int>(argument.size()),
                                             WSI_TOKEN_HTTP_URI_ARGS, index);
    // A negative result means that there is no fragment at this index, which ends the list.
    if (length < 0) {
      break;
    }
    argument.resize(static_cast<size_t>(length));
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace

// The initializer of used_tokens_ reads signer_, so signer_ has to stay declared before it in the
// class. Without a signer the registry is dropped, as there are no tokens to record.
WebsocketAdmission::WebsocketAdmission(
    const std::optional<peergate::OriginAllowList>& allowed_origins,
    const std::optional<std::string>& signalling_secret, unsigned int token_max_seconds,
    unsigned int max_sessions, uint32_t call_id, peergate::UsedTokenRegistry* used_tokens)
    : allowed_origins_(allowed_origins),
      signer_(SignerOf(signalling_secret, token_max_seconds)),
      call_id_(call_id),
      max_sessions_(max_sessions),
      used_tokens_(signer_ ? used_tokens : nullptr) {
  if (!signer_) {
    RTC_LOG(LS_WARNING) << peergate::kUnauthenticated;
  } else if (used_tokens_ != nullptr && !used_tokens_->available()) {
    TellUnrecorded();
  }
}

// Dereferences used_tokens_, so callers test it for null first. The flag is shared by the
// constructor and CheckToken: a registry that is unavailable from the start is not reported again
// at each handshake.
void WebsocketAdmission::TellUnrecorded() {
  if (!told_unrecorded_) {
    told_unrecorded_ = true;
    RTC_LOG(LS_WARNING) << peergate::kUsedTokensUnrecorded << used_tokens_->problem()
                        << peergate::kUsedTokensUnrecordedEnd;
  }
}

AdmissionVerdict WebsocketAdmission::Judge(lws* wsi, bool call_taken) {
  using peergate::HandshakeRefusal;
  if (wsi == nullptr) {
    // Bypasses Refuse, since there is no connection whose address could be logged.
    return {HandshakeRefusal::kNoRoom};
  }
  if (const AdmissionVerdict origin = CheckOrigin(wsi); origin.refusal != HandshakeRefusal::kNone) {
    return origin;
  }
  const AdmissionVerdict token = CheckToken(wsi);
  if (token.refusal != HandshakeRefusal::kNone) {
    return token;
  }
  // Comes after the token check, so with a secret set, a client without a valid token gets the
  // token's refusal even when the call is taken.
  if (call_taken) {
    return Refuse(wsi, HandshakeRefusal::kTokenUsed, peergate::kCallTaken);
  }
  // With a limit of 2 and 2 sessions open, the third handshake is refused; a limit of 0 refuses
  // them all.
  if (open_sessions_ >= max_sessions_) {
    return Refuse(wsi, HandshakeRefusal::kNoRoom, peergate::kTooManySessions,
                  std::to_string(open_sessions_));
  }
  return token;
}

void WebsocketAdmission::OnSessionOpen() {
  ++open_sessions_;
}

void WebsocketAdmission::OnSessionClose() {
  // The count is unsigned: decrementing it at 0 would wrap to its largest value, and Judge would
  // then find no room for anyone.
  if (open_sessions_ > 0) {
    --open_sessions_;
  }
}

AdmissionVerdict WebsocketAdmission::Refuse(lws* wsi, peergate::HandshakeRefusal refusal,
                                            std::string_view reason, std::string_view detail,
                                            std::string_view reason_end) {
  // The log budget decides only whether the line is written; the refusal is returned either way.
  RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
      << peergate::kRefusedFrom << peergate::ClientAddress(wsi) << peergate::kRefusedBecause
      << reason << detail << reason_end;
  return {refusal};
}

AdmissionVerdict WebsocketAdmission::CheckOrigin(lws* wsi) {
  if (!allowed_origins_) {
    return {};
  }
  char origin[kOriginBufferBytes] = "";
  // An origin that does not fit the buffer with its terminator makes the copy fail, and is refused
  // like a missing one.
  if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0 ||
      lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN) < 0) {
    return Refuse(wsi, peergate::HandshakeRefusal::kOriginNotAllowed, peergate::kNoOriginHeader);
  }
  if (!allowed_origins_->Allows(origin)) {
    return Refuse(wsi, peergate::HandshakeRefusal::kOriginNotAllowed, peergate::kOriginRefused,
                  peergate::PeerText(origin), peergate::kOriginRefusedReason);
  }
  return {};
}

AdmissionVerdict WebsocketAdmission::CheckToken(lws* wsi) {
  if (!signer_) {
    return {};
  }
  const peergate::TokenVerdict verdict =
      signer_->Check(call_id_, UrlArguments(wsi), static_cast<int64_t>(std::time(nullptr)));
  if (verdict.check != peergate::TokenCheck::kValid) {
    return Refuse(wsi, peergate::RefusalOf(verdict.check), peergate::TokenCheckReason(verdict.check));
  }
  if (used_tokens_ != nullptr) {
    // The registry gets a token minted from the call id and the checked expiry, not the text from
    // the URL.
    switch (used_tokens_->Take(signer_->Mint(call_id_, verdict.expires), verdict.expires)) {
      case peergate::UsedTokenRegistry::Claim::kTaken:
        break;
      case peergate::UsedTokenRegistry::Claim::kUsedBefore:
        return Refuse(wsi, peergate::HandshakeRefusal::kTokenUsed, peergate::kTokenUsedBefore);
      case peergate::UsedTokenRegistry::Claim::kUnrecorded:
        // A claim that could not be recorded does not refuse the handshake; the token has already
        // passed its check.
        TellUnrecorded();
        break;
    }
  }
  return {peergate::HandshakeRefusal::kNone, verdict.expires};
}
