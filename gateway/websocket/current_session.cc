#include "gateway/websocket/current_session.h"

#include <libwebsockets.h>

#include "gateway/logging/log_lines.h"
#include "rtc_base/logging.h"

static_assert(LWS_PRE == kFrameHeaderRoom,
              "the send area's reserved room must be the library's LWS_PRE");

void CurrentSession::Open(per_session_data__echo* session) {
  if (session_ != nullptr) {
    lwsl_notice("%s", peergate::kNewerWebsocketCurrent);
  }
  session_ = session;
}

void CurrentSession::Close(per_session_data__echo* session) {
  if (session != session_) {
    lwsl_notice("%s", peergate::kClosedWebsocketNotCurrent);
  }
  session_ = nullptr;
}

void CurrentSession::Send(const std::string& text) {
  if (session_ == nullptr) {
    RTC_LOG(LS_WARNING) << peergate::kNoCurrentSession;
    return;
  }
  size_t length = 0;
  if (StageOutgoingText(session_, text.c_str(), &length) != 0) {
    RTC_LOG(LS_ERROR) << peergate::kOutgoingTooLong << text.size()
                      << peergate::kOutgoingTooLongAction;
    return;
  }
  lws_write(session_->wsi, OutgoingPayload(session_), length, LWS_WRITE_TEXT);
}
