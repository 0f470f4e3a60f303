#include "gateway/websocket/plain_visit_page.h"

#include <libwebsockets.h>

#include <cstring>

int AnswerPlainVisit(lws* wsi) {
  static constexpr char kPage[] =
      "This port carries a peergate call's signalling websocket.\n"
      "If you opened it to accept its certificate, that is done: go back to the call page.\n";
  constexpr size_t kPageBytes = sizeof kPage - 1;
  if (wsi == nullptr) {
    return -1;
  }
  unsigned char buffer[LWS_PRE + 512 + kPageBytes];
  unsigned char* start = buffer + LWS_PRE;
  unsigned char* position = start;
  unsigned char* end = buffer + sizeof buffer - kPageBytes;
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/plain", kPageBytes, &position, end) !=
          0 ||
      lws_finalize_http_header(wsi, &position, end) != 0) {
    return -1;
  }
  std::memcpy(position, kPage, kPageBytes);
  position += kPageBytes;
  if (lws_write(wsi, start, static_cast<size_t>(position - start), LWS_WRITE_HTTP_FINAL) < 0) {
    return -1;
  }
  return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
}
