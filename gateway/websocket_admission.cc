/*
 * Decides on a handshake from its Origin header alone. Admits changes no member, so one decision
 * never affects the next.
 */
#include "gateway/websocket_admission.h"

#include <libwebsockets.h>

#include <string>
#include <utility>

#include "gateway/log_lines.h"
#include "rtc_base/logging.h"

namespace {

// Origins longer than this are not in any sane allow-list.
constexpr int kOriginBufferBytes = 512;

// Origins come from outside: keep control bytes out of the log.
std::string Printable(const char* text) {
  std::string printable(text);
  for (char& c : printable) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // replaced too. "a\nb" becomes "a?b".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '?';
    }
  }
  return printable;
}

}  // namespace

WebsocketAdmission::WebsocketAdmission(std::optional<peergate::OriginAllowList> allowed_origins)
    : allowed_origins_(std::move(allowed_origins)) {}

bool WebsocketAdmission::Admits(lws* wsi) const {
  if (!allowed_origins_) {
    return true;
  }
  char origin[kOriginBufferBytes] = "";
  // The null test has to come first, as the header calls after it use the connection.
  if (wsi == nullptr || lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0 ||
      lws_hdr_copy(wsi, origin, sizeof origin, WSI_TOKEN_ORIGIN) < 0) {
    RTC_LOG(LS_WARNING) << peergate::kNoOriginHeader;
    return false;
  }
  if (!allowed_origins_->Allows(origin)) {
    RTC_LOG(LS_WARNING) << peergate::kOriginRefused << Printable(origin)
                        << peergate::kOriginRefusedReason;
    return false;
  }
  return true;
}
