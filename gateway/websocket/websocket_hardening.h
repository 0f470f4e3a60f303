#ifndef GATEWAY_WEBSOCKET_WEBSOCKET_HARDENING_H_
#define GATEWAY_WEBSOCKET_WEBSOCKET_HARDENING_H_

struct lws_context_creation_info;
struct ssl_ctx_st;

namespace peergate {

// The websocket server's TLS and time-outs, beyond the library's defaults:
// - TLS 1.2 and 1.3 only, and for 1.2 only ECDHE key exchange with AEAD
//   ciphers: a recorded call's signalling, which carries the DTLS
//   fingerprints, cannot be read later with the server's key;
// - HTTP/1.1 only in ALPN: websockets need nothing else, and a browser
//   that negotiated HTTP/2 for the plain visit that accepts the certificate
//   would get no page (the library serves our page over HTTP/1.1 only);
// - a connection has 5 s for its TLS handshake and its request headers, so
//   that silent connections do not pile up.
void HardenWebsocketServer(lws_context_creation_info* info);

// The server's TLS context once the library has made it: no session cache
// and no session tickets. A browser opens one or two connections per call,
// so resumption saves nothing, while a cache of every handshake of a flood
// (up to 20,480 sessions, kept 5 minutes) is memory that stays long after
// it.
void HardenTlsContext(ssl_ctx_st* context);

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_WEBSOCKET_HARDENING_H_
