/*
 * Keeps the pointers that decide where outgoing messages go and whose incoming ones count. Open
 * makes the newest session current, OnOfferTaken fixes one as the caller, and from then on
 * call_taken() turns later opens and offers into no-ops until ReleaseCaller. Sessions turned away
 * are only marked here; their connections close later, from their own callbacks.
 */
#include "gateway/websocket/current_session.h"

#include <libwebsockets.h>

#include <algorithm>

#include "gateway/logging/log_lines.h"
#include "gateway/websocket/client_address.h"
#include "gateway/websocket/client_warnings.h"
#include "gateway/websocket/handshake_refusal.h"
#include "rtc_base/logging.h"

static_assert(LWS_PRE == kFrameHeaderRoom,
              "the send area's reserved room must be the library's LWS_PRE");

void CurrentSession::Open(per_session_data__echo* session) {
  if (session == nullptr || call_taken()) {
    return;
  }
  // The expiry stands for the token; 0 matches nothing. The session turned away never enters
  // `open_`, so its later Close leaves the current one alone.
  if (session->token_expires != 0 &&
      std::any_of(open_.begin(), open_.end(), [session](const per_session_data__echo* older) {
        return older->token_expires == session->token_expires;
      })) {
    Turn(session, peergate::kTokenHeld);
    return;
  }
  if (current_ != nullptr) {
    lwsl_notice("%s", peergate::kNewerWebsocketCurrent);
  }
  open_.push_back(session);
  current_ = session;
}

void CurrentSession::Close(per_session_data__echo* session) {
  open_.erase(std::remove(open_.begin(), open_.end(), session), open_.end());
  if (session != current_) {
    lwsl_notice("%s", peergate::kClosedWebsocketNotCurrent);
    return;
  }
  // Older sessions may still be open, but none is promoted: Send drops its text until another Open
  // or an offer sets a current one.
  current_ = nullptr;
  if (session == caller_) {
    caller_ = nullptr;
    // Keeps call_taken() true with `caller_` null, so Takes refuses every session from here on.
    caller_closed_ = true;
  }
}

void CurrentSession::OnOfferTaken(per_session_data__echo* session) {
  if (session == nullptr || call_taken()) {
    return;
  }
  caller_ = session;
  current_ = session;
  // Turn leaves `open_` untouched, which keeps this loop valid; each session is erased in its own
  // Close.
  for (per_session_data__echo* other : open_) {
    if (other != session) {
      Turn(other, peergate::kNotTheCaller);
    }
  }
}

per_session_data__echo* CurrentSession::ReleaseCaller() {
  per_session_data__echo* const caller = caller_;
  // `current_` is left as it is, so the released caller can remain current until it closes or a
  // newer session opens.
  caller_ = nullptr;
  caller_closed_ = false;
  return caller;
}

bool CurrentSession::Takes(const per_session_data__echo* session) const {
  // One that is being closed with a refusal has had its answer.
  if (session != nullptr && session->refusal != 0) return false;
  return !call_taken() || session == caller_;
}

void CurrentSession::Send(const std::string& text) {
  if (current_ == nullptr) {
    RTC_LOG(LS_WARNING) << peergate::kNoCurrentSession;
    return;
  }
  SendTo(current_, text);
}

void CurrentSession::SendTo(per_session_data__echo* session, const std::string& text) {
  if (session == nullptr) {
    return;
  }
  size_t length = 0;
  if (StageOutgoingText(session, text.c_str(), &length) != 0) {
    RTC_LOG(LS_ERROR) << peergate::kOutgoingTooLong << text.size()
                      << peergate::kOutgoingTooLongAction;
    return;
  }
  lws_write(session->wsi, OutgoingPayload(session), length, LWS_WRITE_TEXT);
}

void CurrentSession::Turn(per_session_data__echo* session, const char* why) {
  RTC_LOG_IF(LS_WARNING, peergate::MayLogAboutClient())
      << peergate::kWebsocketFrom << peergate::ClientAddress(session->wsi) << why;
  peergate::CloseSoonWithRefusal(session, peergate::HandshakeRefusal::kTokenUsed);
}
