#ifndef GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_
#define GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/signalling/call_token_signer.h"
#include "gateway/signalling/origin_allow_list.h"
#include "gateway/signalling/used_token_registry.h"
#include "gateway/websocket/handshake_refusal.h"

struct lws;

// What the admission made of one handshake.
struct AdmissionVerdict {
  peergate::HandshakeRefusal refusal = peergate::HandshakeRefusal::kNone;
  // The time of its valid call token, which names the token (0 without a
  // signalling secret).
  int64_t token_expires = 0;
};

// Which websocket handshakes may become sessions. Anyone who reaches the
// port could otherwise take over the call's signalling.
//
// In this order: the Origin header in PEERGATE_ALLOWED_ORIGINS, when that
// is set; a valid call token for this call in the URL, when a signalling
// secret is set, and not one that an earlier process for this call took;
// the call not yet taken by another connection's offer; no
// more than PEERGATE_MAX_CONNECTIONS sessions at once. A refused handshake
// never becomes a session (the callback closes it with the refusal's code
// once the upgrade is done), and its refusal is logged with the client's
// address and the reason (within the budget of lines about clients).
//
// Asked by the websocket callback on the main thread, before the library
// finishes a handshake.
class WebsocketAdmission {
 public:
  // `allowed_origins` (PEERGATE_ALLOWED_ORIGINS), `signalling_secret` (the
  // call tokens' key), `token_max_seconds` (PEERGATE_TOKEN_MAX_SECONDS) and
  // `max_sessions` (PEERGATE_MAX_CONNECTIONS) as the settings have them.
  // Logs once that signalling is unauthenticated when no secret is set.
  // `used_tokens` (the host's record of taken tokens, which must outlive
  // this) refuses the tokens that an earlier process took; null for none.
  WebsocketAdmission(const std::optional<peergate::OriginAllowList>& allowed_origins,
                     const std::optional<std::string>& signalling_secret,
                     unsigned int token_max_seconds, unsigned int max_sessions,
                     uint32_t call_id, peergate::UsedTokenRegistry* used_tokens = nullptr);

  // The verdict on the handshake on `wsi`; `call_taken`: the call has taken
  // an offer from a session, which is its one caller from then on.
  AdmissionVerdict Judge(lws* wsi, bool call_taken);

  // An admitted handshake finished and is a session now; a session closed.
  void OnSessionOpen();
  void OnSessionClose();

 private:
  AdmissionVerdict Refuse(lws* wsi, peergate::HandshakeRefusal refusal, std::string_view reason,
                          std::string_view detail = {}, std::string_view reason_end = {});
  // No refusal when the origin may open the websocket.
  AdmissionVerdict CheckOrigin(lws* wsi);
  AdmissionVerdict CheckToken(lws* wsi);
  // The one warning that used tokens go unrecorded.
  void TellUnrecorded();

  const std::optional<peergate::OriginAllowList> allowed_origins_;
  const std::optional<peergate::CallTokenSigner> signer_;
  const uint32_t call_id_;
  const unsigned int max_sessions_;
  peergate::UsedTokenRegistry* const used_tokens_;
  bool told_unrecorded_ = false;
  unsigned int open_sessions_ = 0;
};

#endif  // GATEWAY_WEBSOCKET_WEBSOCKET_ADMISSION_H_
