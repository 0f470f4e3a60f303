// A sine tone that never ends. The phase carries over from frame to frame so
// the tone has no click every 10 ms.
#ifndef TOOLS_DEVICESIM_TONE_SOURCE_H_
#define TOOLS_DEVICESIM_TONE_SOURCE_H_

#include <memory>

#include "tools/devicesim/frame_source.h"

namespace peergate {

class ToneSource : public FrameSource {
 public:
  // frequency_hz in (0, 24000), level_dbfs <= 0 (peak relative to full
  // scale). Returns 0 and sets *source, or -1.
  static int Create(double frequency_hz, double level_dbfs, std::unique_ptr<ToneSource>* source);
  int NextFrame(int16_t* pcm) override;

 private:
  ToneSource(double phase_step, double amplitude)
      : phase_step_(phase_step), amplitude_(amplitude) {}
  double phase_step_;
  double amplitude_;
  double phase_ = 0;
};

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_TONE_SOURCE_H_
