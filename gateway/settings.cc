/*
 * Turns the variables that a caller's lookup function hands out into a typed Settings object, with
 * messages for the values it refuses. LoadSettings runs small readers one after another; a reader
 * typically looks its variable up, leaves the setting alone when it is unset, checks the text,
 * then stores the value or appends a message. The readers share the error list and do not stop for
 * one another's errors, so one start can show several mistakes together. The database port must be
 * read before the host list, which needs it. DescribeSettings builds the help table separately,
 * from a default-constructed Settings.
 */
#include "gateway/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gateway/signalling/decimal_number.h"
#include "gateway/store/db_endpoints.h"

namespace peergate {
namespace {

// A status write that may stand still for an hour is no bound at all, and
// a call that outlives an hour without its database is no longer watched.
constexpr unsigned int kLongestDbTimeoutS = 3600;
constexpr unsigned int kLongestDbGraceS = 3600;

// Keeps unset apart from set but empty: null gives no value, "" gives an empty string, and callers
// rely on the difference. The text is copied, so no reader holds on to the lookup's pointer.
std::optional<std::string> Lookup(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

// Takes any text unchecked, the empty string too: a variable that is set but empty replaces the
// default with "", it does not bring the default back.
void ReadText(const EnvironmentLookup& lookup, const char* name, std::string* setting) {
  if (auto value = Lookup(lookup, name)) {
    *setting = std::move(*value);
  }
}

// A decimal number from `lowest` to `highest`; `what` says what it counts.
void ReadNumber(const EnvironmentLookup& lookup, const char* name, const char* what,
                unsigned int lowest, unsigned int highest, unsigned int* setting,
                std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  uint64_t parsed = 0;
  // Both bounds are inclusive. For 1 to 3600, "0" lies below `lowest` and "3601" above `highest`;
  // "5s" and "" are no numbers. As `highest` is an unsigned int, the cast below loses nothing.
  if (!ParseDecimal(*value, highest, &parsed) || parsed < lowest) {
    // Built from the bounds that were just checked, for example "PEERGATE_DB_TIMEOUT must be a
    // number of seconds (1 to 3600), not '0'".
    errors->push_back(std::string(name) + " must be " + what + " (" + std::to_string(lowest) +
                      " to " + std::to_string(highest) + "), not '" + *value + "'");
    return;
  }
  *setting = static_cast<unsigned int>(parsed);
}

// After PEERGATE_DB_PORT, which an entry without a port takes.
void ReadDbHosts(const EnvironmentLookup& lookup, DbSettings* db,
                 std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, "PEERGATE_DB_HOST");
  // The parse serves only as a check and its list is dropped; db->host keeps the operator's text
  // unsplit, such as "db1:3307, db2".
  if (value && !ParseDbHostList(*value, db->port)) {
    errors->push_back("PEERGATE_DB_HOST must be a host or a comma-separated list of "
                      "host[:port] entries (an IPv6 address with a port in brackets), not '" +
                      *value + "'");
    return;
  }
  // Reached for an unset variable too, which stores an empty optional. A refused list has returned
  // above and leaves db->host as it was.
  db->host = value;
}

// Looks at the length of the path only; whether the file exists or holds PEM data is not checked
// here.
void ReadTlsPath(const EnvironmentLookup& lookup, const char* name, std::string* path,
                 std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  // One of the 256 buffer bytes is kept for the terminating null, so 255 bytes pass and 256 are
  // refused.
  if (value->empty() || value->size() >= kTlsPathBufferBytes) {
    errors->push_back(std::string(name) + " must be a file path of 1 to " +
                      std::to_string(kTlsPathBufferBytes - 1) + " bytes");
    return;
  }
  *path = *value;
}

// Names match exactly, case included: "info" gives kInfo, "INFO" is refused. A refused value
// changes the setting too, to kError, instead of leaving it unset.
void ReadLogThreshold(const EnvironmentLookup& lookup, std::optional<LogThreshold>* threshold,
                      std::vector<std::string>* errors) {
  // The message below and the help text spell these names out by hand, so a new level has to be
  // added in all three places.
  static constexpr std::pair<const char*, LogThreshold> kNames[] = {
      {"none", LogThreshold::kNone},       {"error", LogThreshold::kError},
      {"warning", LogThreshold::kWarning}, {"info", LogThreshold::kInfo},
      {"verbose", LogThreshold::kVerbose},
  };
  const auto value = Lookup(lookup, "PEERGATE_LOG");
  if (!value) {
    return;
  }
  for (const auto& [name, level] : kNames) {
    if (*value == name) {
      *threshold = level;
      return;
    }
  }
  // An operator who asked for a log wants to see at least this complaint.
  *threshold = LogThreshold::kError;
  errors->push_back("PEERGATE_LOG must be one of none, error, warning, info, verbose, not '" +
                    *value + "'");
}

void ReadSwitch(const EnvironmentLookup& lookup, const char* name, bool* setting,
                std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  // Only these two spellings count: "ON", "yes" and "" are refused, not quietly taken as off.
  if (*value == "on" || *value == "off") {
    *setting = *value == "on";
    return;
  }
  errors->push_back(std::string(name) + " must be on or off, not '" + *value + "'");
}

void ReadPacketTime(const EnvironmentLookup& lookup, unsigned int* setting,
                    std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, "PEERGATE_OPUS_PTIME");
  if (!value) {
    return;
  }
  // Compares text, not numbers, so "010" and "10ms" are refused although a lenient number parser
  // would read 10 from both.
  for (const unsigned int ms : {kShortOpusPacketMs, kLongOpusPacketMs}) {
    if (*value == std::to_string(ms)) {
      *setting = ms;
      return;
    }
  }
  errors->push_back("PEERGATE_OPUS_PTIME must be " + std::to_string(kShortOpusPacketMs) + " or " +
                    std::to_string(kLongOpusPacketMs) + " (milliseconds), not '" + *value + "'");
}

// Checks the leading slash only; the directory need not exist yet. An empty value has no slash and
// is refused, so it does not count as unset.
void ReadDirectory(const EnvironmentLookup& lookup, const char* name,
                   std::optional<std::string>* directory, std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  // The service's working directory is nobody's business: relative paths
  // would land anywhere.
  if (!value->starts_with("/")) {
    errors->push_back(std::string(name) + " must be an absolute directory path, not '" + *value +
                      "'");
    return;
  }
  *directory = *value;
}

// A secret file ends in a line feed when it was written by `echo` or by
// `openssl rand -hex 32 >file`; the call-control side signs with the secret
// without it.
std::string WithoutTrailingNewlines(std::string text) {
  // Strips the whole run of line ends, so "key\r\n" loses two characters, while blanks and inner
  // line ends stay. Text made only of line ends becomes empty, hence the empty() test before
  // back() and the length checks in the callers.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The contents of the file that setting `name` names, or none with one
// message in `errors`.
std::optional<std::string> ReadSecretFile(const char* name, const std::string& path,
                                          std::vector<std::string>* errors) {
  // Starts each message of this function; the texts appended to it begin with a blank. They name
  // the setting and the path, never what the file holds.
  const std::string setting = std::string(name) + " " + path;
  // Without blocking, so that a FIFO (which would wait for a writer) comes
  // back at once, to be refused below; not through a symbolic link, whose
  // target could be changed by whoever owns the link.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  // O_NOFOLLOW makes open fail with ELOOP when the path itself is a symbolic link. No descriptor
  // exists on this branch, so there is nothing to close.
  if (fd < 0) {
    errors->push_back(setting + (errno == ELOOP
                                     ? std::string(" is a symbolic link: name the file itself")
                                     : " cannot be read: " + std::string(std::strerror(errno))));
    return std::nullopt;
  }
  // The descriptor is open from here on. The branches only record `error` and all run on to the
  // one close below; returning from inside them would leak it.
  std::optional<std::string> error;
  std::string secret;
  struct stat status {};
  // fstat asks about the open descriptor, not the path, so the file that was checked is the file
  // that is read, even if the path is replaced meanwhile. The first check that fails gives the
  // only message.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = " is not a regular file";
  } else if (status.st_uid != geteuid() && status.st_uid != 0) {
    // Its owner could change it, or its mode, at any time.
    error = " is owned by user " + std::to_string(status.st_uid) +
            ", neither the service's user (" + std::to_string(geteuid()) +
            ") nor root: chown it to the service's user";
  } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Room for four octal digits and the null. Mode 0640 masked with the group and other bits
    // leaves 0040 and ends up here; 0600 and 0400 leave zero and go on to be read.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    error = std::string(" can be read or changed by group or others (mode ") + mode +
            "): make it readable by the service only (chmod 600, owned by its user)";
  } else {
    // One byte above the limit, so that an oversized file is noticed without being read to its
    // end: at 4097 bytes the loop stops. It is a loop because read may return less than was asked
    // for; 0 means end of file.
    char buffer[kMaxSecretBytes + 1];
    ssize_t got = 0;
    while (secret.size() <= kMaxSecretBytes && (got = read(fd, buffer, sizeof buffer)) > 0) {
      secret.append(buffer, static_cast<size_t>(got));
    }
    if (got < 0) {
      // The error text is taken before close, which could overwrite errno.
      error = std::string(" cannot be read: ") + std::strerror(errno);
    } else if (secret.size() > kMaxSecretBytes) {
      // The limit counts raw bytes, before line ends are trimmed: a secret of 4096 bytes plus a
      // line feed is refused.
      error =
          " is longer than " + std::to_string(kMaxSecretBytes) + " bytes: is it the right file?";
    }
  }
  close(fd);
  if (error) {
    errors->push_back(setting + *error);
    return std::nullopt;
  }
  // The result may be an empty string. Each caller sets its own minimum: kMinSecretBytes for
  // signalling, one byte for TURN.
  return WithoutTrailingNewlines(std::move(secret));
}

void ReadSignallingSecret(const EnvironmentLookup& lookup, std::optional<std::string>* secret,
                          std::vector<std::string>* errors) {
  const auto file = Lookup(lookup, "PEERGATE_SIGNALLING_SECRET_FILE");
  const auto value = Lookup(lookup, "PEERGATE_SIGNALLING_SECRET");
  // Neither source silently wins over the other. The file is not opened in this case, so the
  // conflict is the only message.
  if (file && value) {
    errors->push_back(
        "PEERGATE_SIGNALLING_SECRET_FILE and PEERGATE_SIGNALLING_SECRET are both set: set one");
    return;
  }
  // Only when both are unset does the secret stay unset without an error. A variable set to ""
  // goes on to the length check and is refused there.
  if (!file && !value) {
    return;
  }
  std::optional<std::string> read =
      file ? ReadSecretFile("PEERGATE_SIGNALLING_SECRET_FILE", *file, errors)
           : WithoutTrailingNewlines(*value);
  // ReadSecretFile has already added its message; another here would report one mistake twice.
  if (!read) {
    return;
  }
  // Measured after trimming, so "short\n" counts as 5 bytes, not 6.
  if (read->size() < kMinSecretBytes) {
    errors->push_back(std::string(file ? "PEERGATE_SIGNALLING_SECRET_FILE " + *file
                                       : "PEERGATE_SIGNALLING_SECRET") +
                      " must hold at least " + std::to_string(kMinSecretBytes) +
                      " bytes (for instance: openssl rand -hex 32)");
    return;
  }
  *secret = std::move(read);
}

// A secret file that must not be empty.
std::optional<std::string> ReadTurnSecretFile(const EnvironmentLookup& lookup, const char* name,
                                              std::vector<std::string>* errors) {
  const auto path = Lookup(lookup, name);
  if (!path) {
    return std::nullopt;
  }
  std::optional<std::string> contents = ReadSecretFile(name, *path, errors);
  // A file holding just a line feed arrives here empty. No value is returned both for an unset
  // variable and for a refused file; only the latter adds to `errors`.
  if (contents && contents->empty()) {
    errors->push_back(std::string(name) + " " + *path + " is empty");
    return std::nullopt;
  }
  return contents;
}

// A TURN username: visible ASCII, as long as a STUN USERNAME may be.
bool IsTurnUsername(const std::string& name) {
  constexpr size_t kMaxUsernameBytes = 513;
  // The range leaves out the blank (0x20), control characters and DEL (0x7F). Bytes from 0x80 up
  // fail as well: as negative numbers where char is signed, as too large where it is not.
  return !name.empty() && name.size() <= kMaxUsernameBytes &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The server list comes first, because a TURN server in it decides whether credentials are
// required or refused. After that exactly one kind may be given: a shared secret, or a username
// with a password file.
void ReadIceSettings(const EnvironmentLookup& lookup, IceSettings* ice,
                     std::vector<std::string>* errors) {
  if (const auto listed = Lookup(lookup, "PEERGATE_ICE_SERVERS")) {
    std::string error;
    if (auto servers = IceServerList::Parse(*listed, &error)) {
      ice->servers = std::move(*servers);
    } else {
      errors->push_back(error);
    }
  }
  // Presence is noted before any return and before any file is opened. The help test relies on
  // these lookups happening even when nothing is set.
  const auto username = Lookup(lookup, "PEERGATE_TURN_USERNAME");
  const bool password_set = Lookup(lookup, "PEERGATE_TURN_PASSWORD_FILE").has_value();
  const bool secret_set = Lookup(lookup, "PEERGATE_TURN_SECRET_FILE").has_value();
  ReadNumber(lookup, "PEERGATE_TURN_CREDENTIAL_SECONDS", "a number of seconds",
             kMinTurnCredentialSeconds, kMaxTurnCredentialSeconds, &ice->turn_credential_seconds,
             errors);
  const bool any_credentials = username || password_set || secret_set;
  // STUN servers alone need no credentials, so this is an error only when some were given that no
  // server would use.
  if (ice->servers.turn_urls().empty()) {
    if (any_credentials) {
      errors->push_back(
          "PEERGATE_TURN_USERNAME, PEERGATE_TURN_PASSWORD_FILE or PEERGATE_TURN_SECRET_FILE is "
          "set, but PEERGATE_ICE_SERVERS names no turn: or turns: server");
    }
    return;
  }
  if (secret_set && (username || password_set)) {
    errors->push_back(
        "PEERGATE_TURN_SECRET_FILE and PEERGATE_TURN_USERNAME/PEERGATE_TURN_PASSWORD_FILE are "
        "both set: set the secret for time-limited credentials, or the fixed ones");
    return;
  }
  if (secret_set) {
    ice->turn_secret = ReadTurnSecretFile(lookup, "PEERGATE_TURN_SECRET_FILE", errors);
    return;
  }
  // Catches no credentials at all as well as half a pair, such as a username without a password
  // file.
  if (!username || !password_set) {
    errors->push_back(
        "PEERGATE_ICE_SERVERS names a TURN server: set PEERGATE_TURN_SECRET_FILE (time-limited "
        "credentials from the secret the TURN server shares), or PEERGATE_TURN_USERNAME and "
        "PEERGATE_TURN_PASSWORD_FILE");
    return;
  }
  // Checked before the password file is opened, so a bad username gives one message whatever state
  // the file is in.
  if (!IsTurnUsername(*username)) {
    errors->push_back(
        "PEERGATE_TURN_USERNAME must be 1 to 513 visible ASCII characters, without blanks");
    return;
  }
  if (auto password = ReadTurnSecretFile(lookup, "PEERGATE_TURN_PASSWORD_FILE", errors)) {
    ice->fixed_turn_credentials = TurnCredentials{*username, std::move(*password)};
  }
}

}  // namespace

bool LoadSettings(const EnvironmentLookup& lookup, Settings* settings,
                  std::vector<std::string>* errors) {
  // Calling an empty std::function would throw. This refusal adds no message, since there may be
  // no list to add it to.
  if (!lookup || settings == nullptr || errors == nullptr) {
    return false;
  }
  // The caller's list may already hold messages. Success means that none were added: with two on
  // entry, two at the end still returns true.
  const size_t errors_before = errors->size();
  DbSettings& db = settings->db;
  ReadText(lookup, "PEERGATE_DB_USER", &db.user);
  // An unset password stays an empty optional without an error, while "" counts as a password that
  // was set.
  db.password = Lookup(lookup, "PEERGATE_DB_PASSWORD");
  ReadText(lookup, "PEERGATE_DB_NAME", &db.name);
  ReadNumber(lookup, "PEERGATE_DB_PORT", "a TCP port number", 0, 65535, &db.port, errors);
  ReadDbHosts(lookup, &db, errors);
  ReadText(lookup, "PEERGATE_DB_SOCKET", &db.socket);
  ReadNumber(lookup, "PEERGATE_DB_TIMEOUT", "a number of seconds", 1, kLongestDbTimeoutS,
             &db.timeout_s, errors);
  // Unlike the timeout, the grace may be 0, which means that the first failed status write ends
  // the call.
  ReadNumber(lookup, "PEERGATE_DB_GRACE", "a number of seconds", 0, kLongestDbGraceS,
             &db.grace_s, errors);
  ReadTlsPath(lookup, "PEERGATE_TLS_CERT", &settings->tls_cert, errors);
  ReadTlsPath(lookup, "PEERGATE_TLS_KEY", &settings->tls_key, errors);
  ReadLogThreshold(lookup, &settings->log, errors);
  if (const auto origins = Lookup(lookup, "PEERGATE_ALLOWED_ORIGINS")) {
    std::string error;
    settings->allowed_origins = OriginAllowList::Parse(*origins, &error);
    // A refused list leaves the same empty optional as an unset variable, so the message and the
    // false result are what tell the two apart.
    if (!settings->allowed_origins) {
      errors->push_back(error);
    }
  }
  ReadSignallingSecret(lookup, &settings->signalling_secret, errors);
  ReadNumber(lookup, "PEERGATE_TOKEN_MAX_SECONDS", "a number of seconds", 1,
             kLongestTokenMaxSeconds, &settings->token_max_seconds, errors);
  ReadNumber(lookup, "PEERGATE_MAX_CONNECTIONS", "a number of connections", 1, kMaxMaxConnections,
             &settings->max_connections, errors);
  ReadSwitch(lookup, "PEERGATE_AUDIO_PROCESSING", &settings->audio_processing, errors);
  ReadDirectory(lookup, "PEERGATE_STATS_DIR", &settings->stats_dir, errors);
  ReadDirectory(lookup, "PEERGATE_USED_TOKENS_DIR", &settings->used_tokens_dir, errors);
  ReadPacketTime(lookup, &settings->opus_ptime_ms, errors);
  ReadIceSettings(lookup, &settings->ice, errors);
  return errors->size() == errors_before;
}

// Default values come from the member initializers through `defaults`, so a changed number shows
// up here by itself. The names are listed by hand: a newly read variable needs a row, or the help
// test fails.
std::vector<SettingDescription> DescribeSettings() {
  const Settings defaults;
  const DbSettings& db = defaults.db;
  return {
      {"PEERGATE_DB_HOST", "unset: the local server through PEERGATE_DB_SOCKET",
       "database host (TCP), or host[:port],host[:port],... tried in turn"},
      {"PEERGATE_DB_PORT", std::to_string(db.port), "database TCP port, with PEERGATE_DB_HOST"},
      {"PEERGATE_DB_SOCKET", db.socket, "database Unix socket, without PEERGATE_DB_HOST"},
      {"PEERGATE_DB_USER", db.user, "database user"},
      {"PEERGATE_DB_PASSWORD", "none: must be set", "database password"},
      {"PEERGATE_DB_NAME", db.name, "database that holds IpCall and DeviceStatus"},
      {"PEERGATE_DB_TIMEOUT", std::to_string(db.timeout_s),
       "seconds a database connect, read or write may take"},
      {"PEERGATE_DB_GRACE", std::to_string(db.grace_s),
       "seconds a call outlives failing status writes, retried on the hosts in turn; "
       "0: the first failure ends the call"},
      {"PEERGATE_TLS_CERT", defaults.tls_cert, "PEM certificate (chain) of the websocket server"},
      {"PEERGATE_TLS_KEY", defaults.tls_key, "its PEM private key"},
      {"PEERGATE_ALLOWED_ORIGINS", "unset: every origin",
       "comma-separated origins of the pages that may open the websocket"},
      {"PEERGATE_SIGNALLING_SECRET_FILE", "unset: see PEERGATE_SIGNALLING_SECRET",
       "file, readable by the service only, holding the secret that signs call tokens"},
      {"PEERGATE_SIGNALLING_SECRET", "unset: handshakes are taken without a call token",
       "the call tokens' secret itself, instead of PEERGATE_SIGNALLING_SECRET_FILE"},
      {"PEERGATE_TOKEN_MAX_SECONDS", std::to_string(defaults.token_max_seconds),
       "a call token that expires further ahead than this is refused"},
      {"PEERGATE_USED_TOKENS_DIR", "unset: used-tokens in the service's STATE_DIRECTORY",
       "absolute directory where the host's processes record the call tokens they took, "
       "so that a token opens one process only"},
      {"PEERGATE_MAX_CONNECTIONS", std::to_string(defaults.max_connections),
       "websocket connections open at once; a handshake beyond them is refused"},
      {"PEERGATE_AUDIO_PROCESSING", defaults.audio_processing ? "on" : "off",
       "on: the media library's echo canceller and gain control on the device's voice"},
      {"PEERGATE_OPUS_PTIME", std::to_string(defaults.opus_ptime_ms),
       "10 or 20: ms of audio per Opus packet toward the browser (10: less delay, more CPU)"},
      {"PEERGATE_ICE_SERVERS", "unset: none, host candidates only",
       "STUN and TURN servers (stun:HOST[:PORT], turn:HOST[:PORT][?transport=udp|tcp], "
       "turns:HOST[:PORT]), separated by blanks or commas"},
      {"PEERGATE_TURN_SECRET_FILE", "unset: see PEERGATE_TURN_USERNAME",
       "file, readable by the service only, holding the secret the TURN server shares: "
       "time-limited credentials per call (username EXPIRY:CALLID)"},
      {"PEERGATE_TURN_CREDENTIAL_SECONDS", std::to_string(defaults.ice.turn_credential_seconds),
       "how long the time-limited TURN credentials last from the start of the call"},
      {"PEERGATE_TURN_USERNAME", "unset: see PEERGATE_TURN_SECRET_FILE",
       "fixed TURN username, with PEERGATE_TURN_PASSWORD_FILE"},
      {"PEERGATE_TURN_PASSWORD_FILE", "unset",
       "file, readable by the service only, holding the fixed TURN password"},
      {"PEERGATE_STATS_DIR", "unset: no statistics file",
       "absolute directory (the node exporter's textfile one) for the call's statistics"},
      {"PEERGATE_LOG", "unset: no log lines",
       "none, error, warning, info or verbose: the log lines on standard error"},
  };
}

}  // namespace peergate
