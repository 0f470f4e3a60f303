/*
 * Turns a speech file into link frames and their decode in one pass, with one encoder and one
 * decoder kept for the whole file because CELT predicts each frame from earlier ones.
 */
#include "audio_bridge/bench/link_coded_speech.h"

#include <memory>

#include "audio_bridge/link_frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_reader.h"

namespace webrtc {

// Appends to `speech` without clearing it; both failure returns come before the loop, so they
// leave it untouched.
bool ReadLinkCodedSpeech(const std::string& path, LinkCodedSpeech* speech, std::string* error) {
  std::unique_ptr<peergate::PcmFileReader> reader;
  if (peergate::PcmFileReader::Open(path, peergate::PcmContainerForPath(path), &reader, error) !=
      0) {
    return false;
  }
  std::unique_ptr<device_link::FrameEncoder> encoder;
  std::unique_ptr<LinkFrameDecoder> decoder;
  if (device_link::FrameEncoder::Create(&encoder) != CELT_OK ||
      LinkFrameDecoder::Create(&decoder) != CELT_OK) {
    *error = "the link's codec could not be set up";
    return false;
  }
  std::vector<int16_t> pcm(device_link::kFrameSamples);
  while (reader->ReadFrame(pcm.data()) > 0) {
    // Sized up front, since the encoder writes through a bare pointer.
    speech->frames.emplace_back(device_link::kCeltFrameBytes);
    encoder->Encode(pcm.data(), speech->frames.back().data());
    speech->decoded.emplace_back(device_link::kFrameSamples);
    decoder->Decode(speech->frames.back().data(), speech->decoded.back().data());
  }
  return true;
}

}  // namespace webrtc
