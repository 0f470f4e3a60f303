#ifndef GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_
#define GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_

struct lws;

// A browser refuses wss:// to a self-signed certificate without asking; the
// user accepts it by opening https://host:port once. This answers that
// visit with a short page instead of leaving it loading, and the connection
// closes after it (no keep-alive: the port has nothing more to serve). Returns
// -1, which has the library close the connection once the page is out.
int AnswerPlainVisit(lws* wsi);

#endif  // GATEWAY_WEBSOCKET_PLAIN_VISIT_PAGE_H_
