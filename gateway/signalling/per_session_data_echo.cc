/*
 * Manages a session's two message areas: one gathers the fragments of an incoming message, the
 * other holds an outgoing payload. OpenMessageAreas has to succeed first, as without areas the
 * pointers are null and the other calls report failure. The session owns the areas until
 * ReleaseMessageAreas.
 */
#include "gateway/signalling/per_session_data_echo.h"

#include <cstring>
#include <new>

bool OpenMessageAreas(per_session_data__echo* session) {
  if (session == nullptr) {
    return false;
  }
  // Areas already open are kept with their contents. The nothrow form turns a failed allocation
  // into false instead of an exception.
  if (session->areas == nullptr) {
    session->areas = new (std::nothrow) MessageAreas;
  }
  return session->areas != nullptr;
}

void ReleaseMessageAreas(per_session_data__echo* session) {
  if (session != nullptr) {
    delete session->areas;
    // Cleared so that a second release deletes a null pointer, which does nothing, and a later
    // open allocates afresh.
    session->areas = nullptr;
  }
}

unsigned char* ReceivedText(per_session_data__echo* session) {
  return session == nullptr || session->areas == nullptr ? nullptr
                                                         : session->areas->rx_buf + kFrameHeaderRoom;
}

unsigned char* OutgoingPayload(per_session_data__echo* session) {
  return session == nullptr || session->areas == nullptr ? nullptr
                                                         : session->areas->tx_buf + kFrameHeaderRoom;
}

FragmentResult AppendFragment(per_session_data__echo* session, const void* piece, size_t length,
                              bool final) {
  if (session == nullptr || session->areas == nullptr || (piece == nullptr && length != 0)) {
    return FragmentResult::kInvalid;
  }
  // The terminating NUL needs one byte of the area as well.
  if (session->rx_len > kMessageAreaBytes - 1 || length > kMessageAreaBytes - 1 - session->rx_len) {
    // Subtracting rx_len from the limit, once it is known not to exceed it, avoids a sum that
    // could overflow. A refused piece leaves rx_len and the stored bytes as they were.
    return FragmentResult::kTooBig;
  }
  session->final_fragment = final ? 1 : 0;
  // An empty piece may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (length != 0) {
    std::memcpy(ReceivedText(session) + session->rx_len, piece, length);
  }
  session->rx_len += static_cast<uint32_t>(length);
  if (!final) {
    return FragmentResult::kIncomplete;
  }
  // The NUL is not counted in rx_len, which stays at the message's length after kComplete; the
  // next message starts at the front only once it is back at 0.
  ReceivedText(session)[session->rx_len] = '\0';
  return FragmentResult::kComplete;
}

int StageOutgoingText(per_session_data__echo* session, const char* text, size_t* length) {
  if (session == nullptr || session->areas == nullptr || text == nullptr || length == nullptr) {
    return -1;
  }
  const size_t text_length = std::strlen(text);
  // The payload may fill the whole area, since its NUL is not copied. On failure `length` is not
  // written.
  if (text_length > kMessageAreaBytes) {
    return -1;
  }
  std::memcpy(OutgoingPayload(session), text, text_length);
  *length = text_length;
  return 0;
}
