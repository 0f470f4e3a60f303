// Reads 48 kHz mono s16 audio from a file in 10 ms frames. Anything else
// (another rate, more channels) is refused when the file is opened, with a
// message saying what the file holds, because resampling or mixing down
// silently would hide a wrong input from the user.
#ifndef TOOLS_CELTFRAME_PCM_FILE_READER_H_
#define TOOLS_CELTFRAME_PCM_FILE_READER_H_

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/celtframe/pcm_container.h"

namespace peergate {

class PcmFileReader {
 public:
  // Returns 0 and sets *reader, or -1 with a message in *error.
  static int Open(const std::string& path, PcmContainer container,
                  std::unique_ptr<PcmFileReader>* reader, std::string* error);
  ~PcmFileReader();
  PcmFileReader(const PcmFileReader&) = delete;
  PcmFileReader& operator=(const PcmFileReader&) = delete;

  // Fills pcm with the next device_link::kFrameSamples samples; a short last frame is
  // padded with silence. Returns the number of samples taken from the file
  // (0 at the end), or -1 on a read error.
  int ReadFrame(int16_t* pcm);
  // Starts again at the first sample. Returns 0, or -1 if the file cannot seek.
  int Rewind();
  int64_t samples() const { return samples_; }

 private:
  PcmFileReader(SNDFILE* file, int64_t samples) : file_(file), samples_(samples) {}
  SNDFILE* file_;
  int64_t samples_;
};

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_PCM_FILE_READER_H_
