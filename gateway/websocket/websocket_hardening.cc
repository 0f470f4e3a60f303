#include "gateway/websocket/websocket_hardening.h"

#include <libwebsockets.h>
#include <openssl/ssl.h>

namespace peergate {
namespace {

// TLS 1.2: forward secrecy (ECDHE) and AEAD (GCM, ChaCha20-Poly1305) only;
// both certificate kinds, strongest first.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";
// TLS 1.3's suites are all forward-secret AEAD ones.
constexpr char kTls13Ciphers[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
constexpr char kAlpn[] = "http/1.1";
constexpr unsigned int kHandshakeSeconds = 5;

}  // namespace

void HardenWebsocketServer(lws_context_creation_info* info) {
  if (info == nullptr) {
    return;
  }
  info->ssl_cipher_list = kTls12Ciphers;
  info->tls1_3_plus_cipher_list = kTls13Ciphers;
  info->ssl_options_set = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 |
                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION |
                          SSL_OP_NO_TICKET;
  info->alpn = kAlpn;
  info->timeout_secs = kHandshakeSeconds;
  info->timeout_secs_ah_idle = kHandshakeSeconds;
}

void HardenTlsContext(ssl_ctx_st* context) {
  if (context == nullptr) {
    return;
  }
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  // TLS 1.3 sends tickets after the handshake unless told to send none.
  SSL_CTX_set_num_tickets(context, 0);
}

}  // namespace peergate
