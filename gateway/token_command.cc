#include "gateway/token_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gateway/call_token_signer.h"

namespace peergate {
namespace {

constexpr char kUsage[] = "usage: peergate --token CALL_ID [SECONDS]";

// All decimal digits and at most `max`: no sign, blank or suffix.
std::optional<uint64_t> ReadDecimal(const char* text, uint64_t max) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 10) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(*c - '0');
  }
  if (value > max) {
    return std::nullopt;
  }
  return value;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "peergate --token: %s\n%s\n", reason.c_str(), kUsage);
  return 1;
}

}  // namespace

std::optional<int> RunTokenCommand(int argc, char** argv, const Settings& settings,
                                   const std::vector<std::string>& setting_errors) {
  if (argc < 2 || argv == nullptr || std::strcmp(argv[1], "--token") != 0) {
    return std::nullopt;
  }
  if (argc < 3 || argc > 4) {
    return Fail("CALL_ID, and SECONDS if given, are its arguments");
  }
  const std::optional<uint64_t> call_id = ReadDecimal(argv[2], UINT32_MAX);
  if (!call_id) {
    return Fail(std::string("the call id must be decimal digits up to 4294967295, not '") +
                argv[2] + "'");
  }
  const std::optional<uint64_t> seconds =
      argc == 4 ? ReadDecimal(argv[3], kMaxTokenSeconds) : kDefaultTokenSeconds;
  if (!seconds || *seconds == 0) {
    return Fail("SECONDS must be a number from 1 to " + std::to_string(kMaxTokenSeconds) +
                ", not '" + argv[3] + "'");
  }
  if (!setting_errors.empty()) {
    for (const std::string& error : setting_errors) {
      std::fprintf(stderr, "peergate --token: %s\n", error.c_str());
    }
    return 1;
  }
  if (!settings.signalling_secret) {
    return Fail(
        "no secret: set PEERGATE_SIGNALLING_SECRET_FILE (or PEERGATE_SIGNALLING_SECRET) as "
        "for the gateway");
  }
  const int64_t expires = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(*seconds);
  const std::string query = CallTokenSigner(*settings.signalling_secret)
                                .MintQuery(static_cast<uint32_t>(*call_id), expires);
  std::printf("%s\n", query.c_str());
  return 0;
}

}  // namespace peergate
