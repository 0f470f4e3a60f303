#ifndef GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_
#define GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_

struct lws;

// A browser refuses wss:// to a self-signed certificate without asking; the
// user accepts it by opening https://host:port once. This answers that
// visit with a short page instead of leaving it loading, then closes the
// connection. Returns 0, or -1 when the page could not be written (the
// library then closes the connection).
int AnswerPlainVisit(lws* wsi);

#endif  // GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_
