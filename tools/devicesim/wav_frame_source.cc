/*
 * Serves frames from a PCM file through a reader it owns; with looping on, a read that finds the
 * end rewinds and reads again within the same call.
 */
#include "tools/devicesim/wav_frame_source.h"

#include "tools/celtframe/pcm_container.h"

namespace peergate {

int WavFrameSource::Open(const std::string& path, bool loop,
                         std::unique_ptr<WavFrameSource>* source, std::string* error) {
  if (source == nullptr || error == nullptr) return -1;
  std::unique_ptr<PcmFileReader> reader;
  if (PcmFileReader::Open(path, PcmContainerForPath(path), &reader, error) != 0) return -1;
  // Looping an empty file would spin without ever producing a frame.
  if (loop && reader->samples() == 0) {
    *error = "'" + path + "' holds no audio to loop";
    return -1;
  }
  source->reset(new WavFrameSource(std::move(reader), loop));
  return 0;
}

int WavFrameSource::NextFrame(int16_t* pcm) {
  int got = reader_->ReadFrame(pcm);
  // One retry only: if the file still gives nothing after the rewind, the call returns 0 instead
  // of spinning.
  if (got == 0 && loop_) {
    if (reader_->Rewind() != 0) return -1;
    got = reader_->ReadFrame(pcm);
  }
  if (got < 0) return -1;
  return got > 0 ? 1 : 0;
}

}  // namespace peergate
