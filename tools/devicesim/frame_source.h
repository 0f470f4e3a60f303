// Where the simulated device's outgoing audio comes from, 10 ms at a time.
#ifndef TOOLS_DEVICESIM_FRAME_SOURCE_H_
#define TOOLS_DEVICESIM_FRAME_SOURCE_H_

#include <cstdint>

namespace peergate {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills device_link::kFrameSamples samples. Returns 1 for a frame, 0 when the source
  // has ended, -1 on an error.
  virtual int NextFrame(int16_t* pcm) = 0;
};

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_FRAME_SOURCE_H_
