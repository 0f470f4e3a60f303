#ifndef GATEWAY_SIGNALLING_PER_SESSION_DATA_ECHO_H_
#define GATEWAY_SIGNALLING_PER_SESSION_DATA_ECHO_H_

#include <cstddef>
#include <cstdint>

struct lws;

// Room that the websocket library needs in front of every payload it writes,
// for the frame header (its LWS_PRE; checked against the library where the
// library is included).
inline constexpr size_t kFrameHeaderRoom = 16;
// Payload bytes of one message in either direction.
inline constexpr size_t kMessageAreaBytes = 65536;

// The receive and send areas of one session.
struct MessageAreas {
  unsigned char rx_buf[kFrameHeaderRoom + kMessageAreaBytes];
  unsigned char tx_buf[kFrameHeaderRoom + kMessageAreaBytes];
};

// The websocket library's per-connection record: it allocates one, zero
// filled, for every connection that sends an HTTP request or a websocket
// handshake, and frees it after the close. The message areas come only with
// an admitted session (OpenMessageAreas), so that plain visits and refused
// handshakes cost a few bytes each instead of 128 KiB.
struct per_session_data__echo {
  MessageAreas* areas;  // none before the session opens
  uint32_t rx_len;
  int32_t final_fragment;
  struct lws* wsi;
  // Warnings about this connection so far, logged or not (client_warnings).
  uint32_t warnings;
  // Whether the call has accepted a message from this connection; one that
  // has not is closed 10 s after its handshake.
  bool accepted;
  // Set by the admission before the handshake finishes: the close code of a
  // refused handshake (0: admitted; later, for a session, the code it is to
  // be closed with), and the time of its valid call token, which names the
  // token (0: none).
  uint16_t refusal;
  int64_t token_expires;
};

// Gives an admitted session its message areas; false when there is no
// memory for them. ReleaseMessageAreas, when the library frees the record,
// gives them back (any number of times).
bool OpenMessageAreas(per_session_data__echo* session);
void ReleaseMessageAreas(per_session_data__echo* session);

enum class FragmentResult {
  kIncomplete,  // more pieces of the message are to come
  kComplete,    // the message is whole and NUL-terminated in the receive area
  kTooBig,      // the message and its NUL do not fit; nothing was copied
  kInvalid,     // no record or areas, or bytes announced without a pointer
};

// The start of the payload part of each area; null without areas.
unsigned char* ReceivedText(per_session_data__echo* session);
unsigned char* OutgoingPayload(per_session_data__echo* session);

// Gathers one piece of an incoming message. `final` is the library's
// "last piece of the last frame" flag. On kComplete the caller hands the
// text on and then clears `rx_len`.
FragmentResult AppendFragment(per_session_data__echo* session, const void* piece, size_t length,
                              bool final);

// Copies the NUL-terminated `text` (without its NUL) into the send area and
// stores its length in `length`. A text longer than the area is not copied
// (a cut signalling message would only confuse the peer): returns -1.
int StageOutgoingText(per_session_data__echo* session, const char* text, size_t* length);

#endif  // GATEWAY_SIGNALLING_PER_SESSION_DATA_ECHO_H_
