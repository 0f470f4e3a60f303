#include "gateway/websocket_server_check.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace peergate {
namespace {

constexpr int kHighestPort = 65535;

struct TlsError {
  std::string reason;     // "PEM routines::no start line": the library and its reason
  bool format = false;    // the file's text was not what was asked for
  bool mismatch = false;  // the key is not the certificate's
};

// The first error of the TLS library's queue, the one that says what went
// wrong; the ones after it only say where.
TlsError TakeTlsError() {
  const unsigned long error = ERR_peek_error();
  TlsError taken;
  if (error == 0) {
    taken.reason = "refused by the TLS library";
  } else {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    // "error:0480006C:PEM routines::no start line" without its codes.
    const char* words = text;
    for (int colons = 0; colons < 2 && *words != '\0'; ++words) {
      colons += *words == ':';
    }
    taken.reason = words;
    taken.format = ERR_GET_LIB(error) == ERR_LIB_PEM || ERR_GET_LIB(error) == ERR_LIB_OSSL_DECODER;
    taken.mismatch =
        ERR_GET_LIB(error) == ERR_LIB_X509 && ERR_GET_REASON(error) == X509_R_KEY_VALUES_MISMATCH;
  }
  ERR_clear_error();
  return taken;
}

// Whether the file can be read at all, as the system says it.
std::optional<std::string> FileProblem(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    return std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return std::strerror(EISDIR);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) {
    return std::strerror(errno);
  }
  return std::nullopt;
}

std::string Unusable(const char* setting, const std::string& path, const std::string& reason,
                     const char* advice) {
  return std::string("cannot use ") + setting + "=" + path + ": " + reason + "; " + advice;
}

std::optional<std::string> CertificateProblem(SSL_CTX* context, const std::string& path) {
  constexpr char kAdvice[] = "point PEERGATE_TLS_CERT at a readable PEM certificate (chain)";
  if (auto problem = FileProblem(path)) {
    return Unusable("PEERGATE_TLS_CERT", path, *problem, kAdvice);
  }
  if (SSL_CTX_use_certificate_chain_file(context, path.c_str()) != 1) {
    const TlsError error = TakeTlsError();
    std::string reason =
        error.format ? "not a PEM certificate (" + error.reason + ")" : error.reason;
    // The library's words for a key below its security level.
    if (error.reason.ends_with("key too small")) {
      reason += " (an RSA key needs at least 2048 bits)";
    }
    return Unusable("PEERGATE_TLS_CERT", path, reason, kAdvice);
  }
  return std::nullopt;
}

std::string Mismatch(const std::string& cert_path, const std::string& key_path,
                     const std::string& reason) {
  return "PEERGATE_TLS_KEY=" + key_path + " is not the key of PEERGATE_TLS_CERT=" + cert_path +
         " (" + reason + "); configure the key that belongs to the certificate";
}

// Loading the key also checks it against the certificate loaded before.
std::optional<std::string> KeyProblem(SSL_CTX* context, const std::string& path,
                                      const std::string& cert_path) {
  constexpr char kAdvice[] =
      "point PEERGATE_TLS_KEY at the certificate's unencrypted PEM key, readable by this user";
  if (auto problem = FileProblem(path)) {
    return Unusable("PEERGATE_TLS_KEY", path, *problem, kAdvice);
  }
  // An encrypted key would make the library ask for a pass phrase.
  SSL_CTX_set_default_passwd_cb(context, [](char*, int, int, void*) { return 0; });
  if (SSL_CTX_use_PrivateKey_file(context, path.c_str(), SSL_FILETYPE_PEM) != 1) {
    const TlsError error = TakeTlsError();
    if (error.mismatch) {
      return Mismatch(cert_path, path, error.reason);
    }
    return Unusable(
        "PEERGATE_TLS_KEY", path,
        error.format ? "not an unencrypted PEM private key (" + error.reason + ")" : error.reason,
        kAdvice);
  }
  return std::nullopt;
}

std::optional<std::string> PortProblem(int32_t port) {
  const std::string which = "websocket port " + std::to_string(port) + " (the call's wsPort)";
  if (port < 0 || port > kHighestPort) {
    return which + " is not a TCP port number; fix IpCall.wsPort";
  }
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    return std::nullopt;
  }
  // As the websocket library binds it.
  const int reuse = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const int bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int error = errno;
  close(probe);
  if (bound == 0) {
    return std::nullopt;
  }
  if (error == EADDRINUSE) {
    return which + ": " + std::strerror(error) +
           "; stop what listens on it or give the call another wsPort";
  }
  return which + ": " + std::strerror(error);
}

}  // namespace

std::string DescribeWebsocketServerFailure(const std::string& cert_path,
                                           const std::string& key_path, int32_t port) {
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_server_method()),
                                                       &SSL_CTX_free);
  if (context) {
    if (auto problem = CertificateProblem(context.get(), cert_path)) {
      return *problem;
    }
    if (auto problem = KeyProblem(context.get(), key_path, cert_path)) {
      return *problem;
    }
  }
  if (auto problem = PortProblem(port)) {
    return *problem;
  }
  return "the websocket library could not create the server on port " + std::to_string(port);
}

}  // namespace peergate
