// Audio from a 48 kHz mono file, optionally started again at its end.
#ifndef TOOLS_DEVICESIM_WAV_FRAME_SOURCE_H_
#define TOOLS_DEVICESIM_WAV_FRAME_SOURCE_H_

#include <memory>
#include <string>

#include "tools/celtframe/pcm_file_reader.h"
#include "tools/devicesim/frame_source.h"

namespace peergate {

class WavFrameSource : public FrameSource {
 public:
  // Returns 0 and sets *source, or -1 with a message in *error.
  static int Open(const std::string& path, bool loop, std::unique_ptr<WavFrameSource>* source,
                  std::string* error);
  int NextFrame(int16_t* pcm) override;

 private:
  WavFrameSource(std::unique_ptr<PcmFileReader> reader, bool loop)
      : reader_(std::move(reader)), loop_(loop) {}
  std::unique_ptr<PcmFileReader> reader_;
  bool loop_;
};

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_WAV_FRAME_SOURCE_H_
