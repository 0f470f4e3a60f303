#include "gateway/settings.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace peergate {
namespace {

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

void ReadPort(const EnvironmentLookup& lookup, unsigned int* port,
              std::vector<std::string>* errors) {
  const auto value = Lookup(lookup, "PEERGATE_DB_PORT");
  if (!value) {
    return;
  }
  const char* begin = value->c_str();
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno != 0 || parsed < 0 || parsed > 65535) {
    errors->push_back("PEERGATE_DB_PORT must be a TCP port number (0 to 65535), not '" + *value +
                      "'");
    return;
  }
  *port = static_cast<unsigned int>(parsed);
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

void ReadLogThreshold(const EnvironmentLookup& lookup, LogThreshold* threshold,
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
  ReadPort(lookup, &db.port, errors);
  ReadText(lookup, "PEERGATE_DB_SOCKET", &db.socket);
  ReadTlsPath(lookup, "PEERGATE_TLS_CERT", &settings->tls_cert, errors);
  ReadTlsPath(lookup, "PEERGATE_TLS_KEY", &settings->tls_key, errors);
  ReadLogThreshold(lookup, &settings->log, errors);
  if (const auto origins = Lookup(lookup, "PEERGATE_ALLOWED_ORIGINS")) {
    settings->allowed_origins = OriginAllowList::Parse(*origins);
  }
  ReadSwitch(lookup, "PEERGATE_AUDIO_PROCESSING", &settings->audio_processing, errors);
  ReadDirectory(lookup, "PEERGATE_STATS_DIR", &settings->stats_dir, errors);
  return errors->size() == errors_before;
}

}  // namespace peergate
