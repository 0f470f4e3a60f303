#ifndef GATEWAY_WEBSOCKET_CURRENT_SESSION_H_
#define GATEWAY_WEBSOCKET_CURRENT_SESSION_H_

#include <string>

#include "gateway/signalling/per_session_data_echo.h"

// The websocket connection that the peer session's outgoing messages go to,
// and the writes to it. The websocket library owns the records; this only
// points at one of them between its open and any close.
//
// Used on the main thread only: the opens and closes come from the
// websocket callback, the writes from WebRTC's observer callbacks.
class CurrentSession {
 public:
  // The newest connection becomes current. A connection that was current
  // before stays open and may still send; it just gets no more messages.
  void Open(per_session_data__echo* session);
  // Any close leaves none current, also the close of a connection that was
  // not current any more.
  void Close(per_session_data__echo* session);

  // Writes `text` as one text frame on the current connection. With none
  // current, or a text longer than the send area, nothing is written and a
  // line says so.
  void Send(const std::string& text);

 private:
  per_session_data__echo* session_ = nullptr;
};

#endif  // GATEWAY_WEBSOCKET_CURRENT_SESSION_H_
