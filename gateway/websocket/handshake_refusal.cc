/*
 * Turns a refusal into the close code and words that the client receives. A connection whose own
 * callback is running is closed directly; another session is marked in its record and waits for
 * its own callback.
 */
#include "gateway/websocket/handshake_refusal.h"

#include <libwebsockets.h>

#include <cstring>

#include "gateway/signalling/outgoing_message.h"

namespace peergate {

const char* RefusalWords(HandshakeRefusal refusal) {
  switch (refusal) {
    case HandshakeRefusal::kNone:
      break;
    case HandshakeRefusal::kNoToken:
      return "no call token";
    case HandshakeRefusal::kTokenNotValid:
      return "call token not valid";
    case HandshakeRefusal::kTokenExpired:
      return "call token expired";
    case HandshakeRefusal::kTokenUsed:
      return "call token already used";
    case HandshakeRefusal::kOriginNotAllowed:
      return "origin not allowed";
    case HandshakeRefusal::kNoRoom:
      return "no room for another connection";
    case HandshakeRefusal::kOfferRefused:
      return kOfferRefusedReason;
  }
  return "";
}

HandshakeRefusal RefusalOf(TokenCheck check) {
  switch (check) {
    case TokenCheck::kValid:
      break;
    case TokenCheck::kMissing:
      return HandshakeRefusal::kNoToken;
    // These three share one code, so the client learns that the token failed but not which check
    // it failed.
    case TokenCheck::kMalformed:
    case TokenCheck::kWrong:
    case TokenCheck::kTooFarAhead:
      return HandshakeRefusal::kTokenNotValid;
    case TokenCheck::kExpired:
      return HandshakeRefusal::kTokenExpired;
  }
  return HandshakeRefusal::kNone;
}

void CloseWithRefusal(lws* wsi, HandshakeRefusal refusal) {
  if (wsi == nullptr || refusal == HandshakeRefusal::kNone) {
    return;
  }
  // The library only copies the words into the close frame's payload (at
  // most 123 bytes; ours are far shorter).
  const char* words = RefusalWords(refusal);
  // The enumerators' values are the close codes themselves, so the cast is enough: kTokenUsed goes
  // out as 4004.
  lws_close_reason(wsi, static_cast<lws_close_status>(refusal),
                   reinterpret_cast<unsigned char*>(const_cast<char*>(words)),
                   std::strlen(words));
}

void CloseSoonWithRefusal(per_session_data__echo* session, HandshakeRefusal refusal) {
  if (session == nullptr || refusal == HandshakeRefusal::kNone) {
    return;
  }
  // The mark works before the close does: CurrentSession::Takes rejects a session with a nonzero
  // refusal, so messages arriving in between are not taken.
  session->refusal = static_cast<uint16_t>(refusal);
  // A record without a connection gets only the mark, as there is no callback to ask for.
  if (session->wsi != nullptr) {
    lws_callback_on_writable(session->wsi);
  }
}

}  // namespace peergate
