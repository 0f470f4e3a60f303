/*
 * Runs a table of paths through PcmContainerForPath, covering upper case, a raw-looking directory
 * name and a bare "raw" without its dot.
 */
#include "tools/celtframe/pcm_container.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(PcmContainerForPath, NameDecides) {
  const struct {
    const char* path;
    PcmContainer expected;
  } cases[] = {
      {"voice.wav", PcmContainer::kWithHeader},
      {"voice.raw", PcmContainer::kRaw},
      {"VOICE.S16", PcmContainer::kRaw},
      {"dir.raw/voice.flac", PcmContainer::kWithHeader},
      {"a.pcm", PcmContainer::kRaw},
      {"raw", PcmContainer::kWithHeader},
  };
  // Printing the path tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(PcmContainerForPath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace peergate
