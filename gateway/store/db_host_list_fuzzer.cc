// Feeds arbitrary text to the reading of PEERGATE_DB_HOST, and checks that
// every server it reads is written back as an entry that reads as the same
// server.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/store/db_endpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const auto servers = peergate::ParseDbHostList(text, 3306);
  if (!servers) {
    return 0;
  }
  const peergate::DbSettings settings;
  for (const peergate::DbEndpoint& server : *servers) {
    const auto again =
        peergate::ParseDbHostList(peergate::DescribeDbEndpoint(server, settings), 1);
    if (!again || again->size() != 1 || (*again)[0] != server) {
      std::abort();
    }
  }
  return 0;
}
