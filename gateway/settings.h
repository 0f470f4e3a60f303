#ifndef GATEWAY_SETTINGS_H_
#define GATEWAY_SETTINGS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio_bridge/opus_packet_time.h"
#include "gateway/ice/ice_settings.h"
#include "gateway/logging/log_threshold.h"
#include "gateway/signalling/origin_allow_list.h"
#include "gateway/store/db_settings.h"

// The gateway's settings. The command line carries only the call id (and
// --token's seconds), so everything else comes from the environment (for a service: an environment
// file readable by the service account only, since it holds the password).
namespace peergate {

// The websocket library takes the TLS file paths in buffers of this size.
inline constexpr size_t kTlsPathBufferBytes = 256;

// The defaults of PEERGATE_TLS_CERT and PEERGATE_TLS_KEY name the public
// test pair of the websocket library's test server. Anyone has that key, so
// an operator configures a certificate and key of their own.
inline constexpr char kTestServerCertPath[] =
    "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.pem";
inline constexpr char kTestServerKeyPath[] =
    "/usr/local/share/libwebsockets-test-server/libwebsockets-test-server.key.pem";

// A browser needs one websocket; a few more let it reconnect while an old
// one is still closing.
inline constexpr unsigned int kDefaultMaxConnections = 8;
inline constexpr unsigned int kMaxMaxConnections = 1000;
// Shorter secrets are too easy to guess; 32 random bytes, hex or base64,
// are the usual choice.
inline constexpr size_t kMinSecretBytes = 16;
// A secret file is read up to this many bytes.
inline constexpr size_t kMaxSecretBytes = 4096;
// A call token is needed only to open the websocket, which a page does at
// once: an hour is plenty even for a page left open before the call. The
// setting goes up to a year, a bound of its own.
inline constexpr unsigned int kDefaultTokenMaxSeconds = 3600;
inline constexpr unsigned int kLongestTokenMaxSeconds = 366U * 24 * 3600;

struct Settings {
  DbSettings db;
  std::string tls_cert = kTestServerCertPath;  // PEERGATE_TLS_CERT
  std::string tls_key = kTestServerKeyPath;    // PEERGATE_TLS_KEY
  // PEERGATE_LOG; unset writes no log lines, like none, but only an explicit
  // none also silences the line that says why the process could not start.
  std::optional<LogThreshold> log;
  std::optional<OriginAllowList> allowed_origins;  // PEERGATE_ALLOWED_ORIGINS
  // The key of the call tokens (CallTokenSigner): the contents of the file
  // PEERGATE_SIGNALLING_SECRET_FILE, which only the service may read, or
  // PEERGATE_SIGNALLING_SECRET. Unset: every handshake is taken without one.
  std::optional<std::string> signalling_secret;
  // PEERGATE_TOKEN_MAX_SECONDS: a call token whose time lies further ahead
  // is refused, and `peergate --token` mints none beyond it.
  unsigned int token_max_seconds = kDefaultTokenMaxSeconds;
  // PEERGATE_MAX_CONNECTIONS: websocket connections open at once.
  unsigned int max_connections = kDefaultMaxConnections;
  // PEERGATE_AUDIO_PROCESSING (on|off). Off by default: the IP audio device
  // cancels its own echo and sets its own levels, so the media library's
  // echo canceller, noise suppressor, gain control and filters on its line
  // would only cost CPU on every frame. On gives back the library's defaults.
  bool audio_processing = false;
  // PEERGATE_STATS_DIR: the node exporter's textfile directory, an absolute
  // path, where the call's statistics file goes. None: no file.
  std::optional<std::string> stats_dir;
  // PEERGATE_USED_TOKENS_DIR: where the host's processes record the call
  // tokens they took, an absolute path. None: used-tokens in systemd's
  // STATE_DIRECTORY.
  std::optional<std::string> used_tokens_dir;
  // PEERGATE_OPUS_PTIME (10 or 20): the Opus packet time toward the browser,
  // in ms. 20 by default: the device->browser delay stays well inside 80 ms
  // either way (measured 42-47 ms at 10, 54-55 ms at 20), and 20 ms halves
  // the packets, their SRTP and the sending wake-ups (a call took 3.1-3.3 %
  // of a core against 4.1-4.2 %). A browser whose minptime is above 10 gets
  // 20 ms packets either way.
  unsigned int opus_ptime_ms = kLongOpusPacketMs;
  // PEERGATE_ICE_SERVERS and the TURN credentials.
  IceSettings ice;
};

// One setting as --help shows it.
struct SettingDescription {
  const char* name;
  std::string default_value;  // as the operator would write it, or what unset means
  const char* meaning;
};

// Every setting, in the order an operator configures them.
std::vector<SettingDescription> DescribeSettings();

// Looks up one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Reads every setting. Values that cannot be used leave their default and
// add one message (naming the setting, never quoting a password or a
// secret) to
// `errors`. A missing password is not an error here: it is reported where
// the database would be opened. Returns whether `errors` stayed empty.
bool LoadSettings(const EnvironmentLookup& lookup, Settings* settings,
                  std::vector<std::string>* errors);

}  // namespace peergate

#endif  // GATEWAY_SETTINGS_H_
