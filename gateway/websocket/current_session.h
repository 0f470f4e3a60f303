#ifndef GATEWAY_WEBSOCKET_CURRENT_SESSION_H_
#define GATEWAY_WEBSOCKET_CURRENT_SESSION_H_

#include <string>
#include <vector>

#include "gateway/signalling/per_session_data_echo.h"

// The websocket sessions of the call: the one that the peer session's
// outgoing messages go to, and whose messages the call takes. The websocket
// library owns the records; this only points at them between their open and
// their close.
//
// Until the call takes an offer, the newest session is current; an older
// one stays open and may still send. A session whose call token an open
// one holds is closed at once: the first connection with a token keeps it
// while it is open (someone who has copied the token cannot push the page
// out), and a reloaded page, whose old connection closed as it unloaded,
// takes the token again.
// The session whose offer the call takes is its caller for the life of the
// process: it alone is current, the call takes no other session's messages,
// and every other session is closed. When the caller closes, none is
// current any more; no other becomes current. Only an offer that the media
// library cannot answer gives the call up again (ReleaseCaller).
//
// Used on the main thread only: the opens and closes come from the
// websocket callback, the messages and writes from the peer session.
class CurrentSession {
 public:
  void Open(per_session_data__echo* session);
  // A close leaves none current only when it is the current one's.
  void Close(per_session_data__echo* session);

  // The call has taken an offer from `session`: the caller, from now on
  // (the first such session only).
  void OnOfferTaken(per_session_data__echo* session);
  // The media library could not answer the caller's offer: the call has no
  // caller again, and takes the next session's offer as if none had come.
  // Returns the caller, which still has to be closed; null when it has
  // closed already.
  per_session_data__echo* ReleaseCaller();
  bool call_taken() const { return caller_ != nullptr || caller_closed_; }
  const per_session_data__echo* current() const { return current_; }
  // Whether the call takes messages from `session`: never from one that is
  // being closed with a refusal.
  bool Takes(const per_session_data__echo* session) const;

  // Writes `text` as one text frame on the current connection. With none
  // current, or a text longer than the send area, nothing is written and a
  // line says so.
  void Send(const std::string& text);
  // The same on `session`, current or not: a reply to what it sent.
  static void SendTo(per_session_data__echo* session, const std::string& text);

 private:
  // Closes `session`, which the call will not take, with the code of a
  // used token; `why` ends its log line.
  static void Turn(per_session_data__echo* session, const char* why);

  std::vector<per_session_data__echo*> open_;
  per_session_data__echo* current_ = nullptr;
  per_session_data__echo* caller_ = nullptr;
  bool caller_closed_ = false;
};

#endif  // GATEWAY_WEBSOCKET_CURRENT_SESSION_H_
