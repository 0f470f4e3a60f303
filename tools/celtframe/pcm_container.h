// How a PCM file on disk is wrapped: a file libsndfile recognises by its
// header (WAV and friends), or headerless 48 kHz mono s16 in host byte order.
#ifndef TOOLS_CELTFRAME_PCM_CONTAINER_H_
#define TOOLS_CELTFRAME_PCM_CONTAINER_H_

#include <string>

namespace peergate {

enum class PcmContainer { kWithHeader, kRaw };

// Headerless files have nothing inside to tell them apart, so the name
// decides: ".raw", ".s16" and ".pcm" are raw, everything else has a header.
PcmContainer PcmContainerForPath(const std::string& path);

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_PCM_CONTAINER_H_
