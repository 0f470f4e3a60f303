#include "gateway/settings.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace peergate {
namespace {

// A status write that may stand still for an hour is no bound at all.
constexpr long kLongestDbTimeoutS = 3600;

std::optional<std::string> Lookup(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void ReadText(const EnvironmentLookup& lookup, const char* name, std::string* setting) {
  if (auto value = Lookup(lookup, name)) {
    *setting = std::move(*value);
  }
}

// A decimal number from `lowest` to `highest`; `what` says what it counts.
void ReadNumber(const EnvironmentLookup& lookup, const char* name, const char* what, long lowest,
                long highest, unsigned int* setting, std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  const char* begin = value->c_str();
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno != 0 || parsed < lowest || parsed > highest) {
    errors->push_back(std::string(name) + " must be " + what + " (" + std::to_string(lowest) +
                      " to " + std::to_string(highest) + "), not '" + *value + "'");
    return;
  }
  *setting = static_cast<unsigned int>(parsed);
}

void ReadTlsPath(const EnvironmentLookup& lookup, const char* name, std::string* path,
                 std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, name);
  if (!value) {
    return;
  }
  if (value->empty() || value->size() >= kTlsPathBufferBytes) {
    errors->push_back(std::string(name) + " must be a file path of 1 to " +
                      std::to_string(kTlsPathBufferBytes - 1) + " bytes");
    return;
  }
  *path = *value;
}

void ReadLogThreshold(const EnvironmentLookup& lookup, std::optional<LogThreshold>* threshold,
                      std::vector<std::string>* errors) {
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
  if (*value == "on" || *value == "off") {
    *setting = *value == "on";
    return;
  }
  errors->push_back(std::string(name) + " must be on or off, not '" + *value + "'");
}

}  // namespace

bool LoadSettings(const EnvironmentLookup& lookup, Settings* settings,
                  std::vector<std::string>* errors) {
  if (!lookup || settings == nullptr || errors == nullptr) {
    return false;
  }
  const size_t errors_before = errors->size();
  DbSettings& db = settings->db;
  db.host = Lookup(lookup, "PEERGATE_DB_HOST");
  ReadText(lookup, "PEERGATE_DB_USER", &db.user);
  db.password = Lookup(lookup, "PEERGATE_DB_PASSWORD");
  ReadText(lookup, "PEERGATE_DB_NAME", &db.name);
  ReadNumber(lookup, "PEERGATE_DB_PORT", "a TCP port number", 0, 65535, &db.port, errors);
  ReadText(lookup, "PEERGATE_DB_SOCKET", &db.socket);
  ReadNumber(lookup, "PEERGATE_DB_TIMEOUT", "a number of seconds", 1, kLongestDbTimeoutS,
             &db.timeout_s, errors);
  ReadTlsPath(lookup, "PEERGATE_TLS_CERT", &settings->tls_cert, errors);
  ReadTlsPath(lookup, "PEERGATE_TLS_KEY", &settings->tls_key, errors);
  ReadLogThreshold(lookup, &settings->log, errors);
  if (const auto origins = Lookup(lookup, "PEERGATE_ALLOWED_ORIGINS")) {
    settings->allowed_origins = OriginAllowList::Parse(*origins);
  }
  ReadSwitch(lookup, "PEERGATE_AUDIO_PROCESSING", &settings->audio_processing, errors);
  return errors->size() == errors_before;
}

std::vector<SettingDescription> DescribeSettings() {
  const Settings defaults;
  const DbSettings& db = defaults.db;
  return {
      {"PEERGATE_DB_HOST", "unset: the local server through PEERGATE_DB_SOCKET",
       "database host name or address (TCP)"},
      {"PEERGATE_DB_PORT", std::to_string(db.port), "database TCP port, with PEERGATE_DB_HOST"},
      {"PEERGATE_DB_SOCKET", db.socket, "database Unix socket, without PEERGATE_DB_HOST"},
      {"PEERGATE_DB_USER", db.user, "database user"},
      {"PEERGATE_DB_PASSWORD", "none: must be set", "database password"},
      {"PEERGATE_DB_NAME", db.name, "database that holds IpCall and DeviceStatus"},
      {"PEERGATE_DB_TIMEOUT", std::to_string(db.timeout_s),
       "seconds a database connect, read or write may take"},
      {"PEERGATE_TLS_CERT", defaults.tls_cert, "PEM certificate (chain) of the websocket server"},
      {"PEERGATE_TLS_KEY", defaults.tls_key, "its PEM private key"},
      {"PEERGATE_ALLOWED_ORIGINS", "unset: every origin",
       "comma-separated origins of the pages that may open the websocket"},
      {"PEERGATE_AUDIO_PROCESSING", defaults.audio_processing ? "on" : "off",
       "on: the media library's echo canceller and gain control on the device's voice"},
      {"PEERGATE_LOG", "unset: no log lines",
       "none, error, warning, info or verbose: the log lines on standard error"},
  };
}

}  // namespace peergate
