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
  static constexpr char kClose[] = "close";
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/plain", kPageBytes, &position, end) !=
          0 ||
      lws_add_http_header_by_token(wsi, WSI_TOKEN_CONNECTION,
                                   reinterpret_cast<const unsigned char*>(kClose),
                                   sizeof kClose - 1, &position, end) != 0 ||
      lws_finalize_http_header(wsi, &position, end) != 0) {
    return -1;
  }
  std::memcpy(position, kPage, kPageBytes);
  position += kPageBytes;
  lws_write(wsi, start, static_cast<size_t>(position - start), LWS_WRITE_HTTP_FINAL);
  // Closed either way: the library sends what it still holds of the page
  // first. A connection kept alive for more visits would only hold room.
  return -1;
}
