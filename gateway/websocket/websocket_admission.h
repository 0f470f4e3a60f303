#ifndef GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_
#define GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/signalling/call_token_signer.h"
#include "gateway/signalling/origin_allow_list.h"

struct lws;

// Which websocket handshakes may become sessions. Anyone who reaches the
// port could otherwise take over the call's signalling, since the newest
// connection becomes the one the answer and candidates go to, and an offer
// from any connection is taken.
//
// In this order: no more than PEERGATE_MAX_CONNECTIONS sessions at once;
// the Origin header in PEERGATE_ALLOWED_ORIGINS, when that is set; a valid
// call token for this call in the URL, when a signalling secret is set.
// A refused handshake never becomes a session, and its refusal is logged
// with the client's address and the reason (within the budget of lines
// about clients).
//
// Asked by the websocket callback on the main thread, before the library
// finishes a handshake.
class WebsocketAdmission {
 public:
  // `allowed_origins` (PEERGATE_ALLOWED_ORIGINS), `signalling_secret` (the
  // call tokens' key) and `max_sessions` (PEERGATE_MAX_CONNECTIONS) as the
  // settings have them. Logs once that signalling is unauthenticated when no
  // secret is set.
  WebsocketAdmission(const std::optional<peergate::OriginAllowList>& allowed_origins,
                     const std::optional<std::string>& signalling_secret,
                     unsigned int max_sessions, uint32_t call_id);

  // Whether the handshake on `wsi` may go on.
  bool Admits(lws* wsi);

  // An admitted handshake finished and is a session now; a session closed.
  void OnSessionOpen();
  void OnSessionClose();

 private:
  bool Refuse(lws* wsi, std::string_view reason, std::string_view detail = {},
              std::string_view reason_end = {});
  bool OriginAllowed(lws* wsi);
  bool TokenValid(lws* wsi);

  const std::optional<peergate::OriginAllowList> allowed_origins_;
  const std::optional<peergate::CallTokenSigner> signer_;
  const uint32_t call_id_;
  const unsigned int max_sessions_;
  unsigned int open_sessions_ = 0;
};

#endif  // GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_
