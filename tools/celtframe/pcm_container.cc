/*
 * Chooses how a PCM file is to be read or written from its name alone, without opening it, by
 * comparing a lower-cased copy of the path with three endings.
 */
#include "tools/celtframe/pcm_container.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace peergate {

PcmContainer PcmContainerForPath(const std::string& path) {
  static constexpr std::array<std::string_view, 3> kRawSuffixes = {".raw", ".s16", ".pcm"};
  std::string lower(path);
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view suffix : kRawSuffixes) {
    if (lower.ends_with(suffix)) return PcmContainer::kRaw;
  }
  return PcmContainer::kWithHeader;
}

}  // namespace peergate
