#ifndef GATEWAY_WEBSOCKET_HANDSHAKE_REFUSAL_H_
#define GATEWAY_WEBSOCKET_HANDSHAKE_REFUSAL_H_

#include <cstdint>

#include "gateway/signalling/call_token_signer.h"
#include "gateway/signalling/per_session_data_echo.h"

struct lws;

namespace peergate {

// Why a websocket handshake, or a session, is turned away, as the page
// learns it. A refusal in the HTTP handshake reaches a page's script as a
// bare "closed", so the gateway completes the upgrade and closes at once
// with one of these codes (the protocol's range for applications) and its
// words: the page can then say why. Such a connection never becomes a
// session and never counts as one.
enum class HandshakeRefusal : uint16_t {
  kNone = 0,
  kNoToken = 4001,
  kTokenNotValid = 4002,  // malformed, wrong, or expiring too far ahead
  kTokenExpired = 4003,
  kTokenUsed = 4004,  // the call has taken an offer from another connection
  kOriginNotAllowed = 4005,
  kNoRoom = 4006,  // PEERGATE_MAX_CONNECTIONS sessions are open
  // The session sent an offer that cannot be taken; an "error" message
  // before the close names its line.
  kOfferRefused = 4010,
};

// The close frame's words, as the page shows them; empty for kNone.
const char* RefusalWords(HandshakeRefusal refusal);

// The refusal for a token that is not valid; kNone for a valid one.
HandshakeRefusal RefusalOf(TokenCheck check);

// Has `wsi`, an upgraded connection, close with the refusal's code and
// words; the callback of `wsi` returns -1 right after it.
void CloseWithRefusal(lws* wsi, HandshakeRefusal refusal);
// Another session than the one whose callback runs: the refusal goes into
// its record, and its next writeable callback closes it (CloseWithRefusal,
// as for a refused handshake).
void CloseSoonWithRefusal(per_session_data__echo* session, HandshakeRefusal refusal);

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_HANDSHAKE_REFUSAL_H_
