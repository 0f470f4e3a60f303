// Writes 48 kHz mono s16 audio to a WAV (or raw) file. The WAV header is
// brought up to date after every write, so the file stays playable even when
// the writing program is killed before it can close it.
#ifndef TOOLS_CELTFRAME_PCM_FILE_WRITER_H_
#define TOOLS_CELTFRAME_PCM_FILE_WRITER_H_

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/celtframe/pcm_container.h"

namespace peergate {

class PcmFileWriter {
 public:
  // Returns 0 and sets *writer, or -1 with a message in *error.
  static int Create(const std::string& path, PcmContainer container,
                    std::unique_ptr<PcmFileWriter>* writer, std::string* error);
  ~PcmFileWriter();
  PcmFileWriter(const PcmFileWriter&) = delete;
  PcmFileWriter& operator=(const PcmFileWriter&) = delete;

  // Returns 0, or -1 when not every sample could be written.
  int Write(const int16_t* pcm, int samples);

 private:
  explicit PcmFileWriter(SNDFILE* file) : file_(file) {}
  SNDFILE* file_;
};

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_PCM_FILE_WRITER_H_
