#include "gateway/websocket/websocket_admission.h"

#include <libwebsockets.h>

#include <ctime>
#include <string>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/websocket/client_warnings.h"
#include "rtc_base/logging.h"

namespace {

// Origins longer than this are not in any sane allow-list.
constexpr int kOriginBufferBytes = 512;
// One URL argument: a token argument is 49 bytes, expires= 18.
constexpr int kUrlArgumentBytes = 256;
// Arguments read from one URL; a page adds a few of its own at most.
constexpr int kMaxUrlArguments = 16;

std::optional<peergate::CallTokenSigner> SignerOf(const std::optional<std::string>& secret) {
  if (!secret) {
    return std::nullopt;
  }
  return peergate::CallTokenSigner(*secret);
}

// The handshake URL's arguments as the library split them at '&', each
// "name=value" and URL-decoded. Longer ones are cut: a token argument in
// the form the check expects is far shorter.
std::vector<std::string> UrlArguments(lws* wsi) {
  std::vector<std::string> arguments;
  char argument[kUrlArgumentBytes];
  for (int index = 0; index < kMaxUrlArguments; ++index) {
    const int length =
        lws_hdr_copy_fragment(wsi, argument, sizeof argument, WSI_TOKEN_HTTP_URI_ARGS, index);
    if (length < 0) {
      break;
    }
    arguments.emplace_back(argument, static_cast<size_t>(length));
  }
  return arguments;
}

}  // namespace

WebsocketAdmission::WebsocketAdmission(
    const std::optional<peergate::OriginAllowList>& allowed_origins,
    const std::optional<std::string>& signalling_secret, unsigned int max_sessions,
    uint32_t call_id)
    : allowed_origins_(allowed_origins),
      signer_(SignerOf(signalling_secret)),
      call_id_(call_id),
      max_sessions_(max_sessions) {
  if (!signer_) {
    RTC_LOG(LS_WARNING) << peergate::kUnauthenticated;
  }
}

bool WebsocketAdmission::Admits(lws* wsi) {
  if (wsi == nullptr) {
    return false;
  }
  if (open_sessions_ >= max_sessions_) {
    return Refuse(wsi, peergate::kTooManySessions, std::to_string(open_sessions_));
  }
  return OriginAllowed(wsi) && TokenValid(wsi);
}

void WebsocketAdmission::OnSessionOpen() {
  ++open_sessions_;
}

void WebsocketAdmission::OnSessionClose() {
  if (open_sessions_ > 0) {
    --open_sessions_;
  }
}

bool WebsocketAdmission::Refuse(lws* wsi, std::string_view reason, std::string_view detail,
                                std::string_view reason_end) {
  RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
      << peergate::kRefusedFrom << peergate::ClientAddress(wsi) << peergate::kRefusedBecause
      << reason << detail << reason_end;
  return false;
}

bool WebsocketAdmission::OriginAllowed(lws* wsi) {
  if (!allowed_origins_) {
    return true;
  }
  char origin[kOriginBufferBytes] = "";
  if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0 ||
      lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN) < 0) {
    return Refuse(wsi, peergate::kNoOriginHeader);
  }
  if (!allowed_origins_->Allows(origin)) {
    return Refuse(wsi, peergate::kOriginRefused, peergate::PeerText(origin),
                  peergate::kOriginRefusedReason);
  }
  return true;
}

bool WebsocketAdmission::TokenValid(lws* wsi) {
  if (!signer_) {
    return true;
  }
  const peergate::TokenCheck check =
      signer_->Check(call_id_, UrlArguments(wsi), static_cast<int64_t>(std::time(nullptr)));
  if (check != peergate::TokenCheck::kValid) {
    return Refuse(wsi, peergate::TokenCheckReason(check));
  }
  return true;
}
