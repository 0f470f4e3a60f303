#ifndef GATEWAY_WEBSOCKET_ADMISSION_H_
#define GATEWAY_WEBSOCKET_ADMISSION_H_

#include <optional>

#include "gateway/origin_allow_list.h"

struct lws;

// Which websocket handshakes may become sessions. Anyone who reaches the
// port could otherwise take over the call's signalling, since the newest
// connection becomes the one the answer and candidates go to.
//
// Asked by the websocket callback on the main thread, before the library
// finishes a handshake.
class WebsocketAdmission {
 public:
  // Without a list every origin is admitted (PEERGATE_ALLOWED_ORIGINS unset).
  explicit WebsocketAdmission(std::optional<peergate::OriginAllowList> allowed_origins);

  // Whether the handshake on `wsi` may go on; a refusal is logged with its
  // reason.
  bool Admits(lws* wsi) const;

 private:
  std::optional<peergate::OriginAllowList> allowed_origins_;
};

#endif  // GATEWAY_WEBSOCKET_ADMISSION_H_
