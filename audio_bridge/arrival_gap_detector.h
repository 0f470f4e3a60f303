#ifndef AUDIO_BRIDGE_ARRIVAL_GAP_DETECTOR_H_
#define AUDIO_BRIDGE_ARRIVAL_GAP_DETECTOR_H_

#include <cstdint>

namespace webrtc {

// Tells from arrival times how many frames the link lost just before a frame.
// The datagram carries no sequence number, but the device sends one frame
// every 10 ms, so each frame has a send slot: frame n leaves at t0 + n x
// 10 ms, and arrives after its slot by between the least delay the link has
// shown and the most. A frame that comes later than the next slot allows
// (the most delay and a margin) belongs to a later one, whose least delay it
// must then keep: the frames between were lost. A frame that fits no slot is
// late, not a sign of loss.
//
// What it cannot tell, it takes for no loss. Where the delays spread over
// less than a frame, every loss shows at the frame after it. Where they
// spread over more (15 ms of jitter), a loss followed by a frame of little
// delay fits the slots without it; it shows, a frame or more later, at the
// next frame whose delay leaves no doubt. The delays are measured over the
// last one to two seconds (a device clock a few hundred ppm off moves them a
// fraction of a millisecond there); nothing is judged in the first second
// after a Reset.
//
// Used by the bridge's thread only.
class ArrivalGapDetector {
 public:
  static constexpr int64_t kMarginUs = 2000;

  // Nothing known: the next frame starts the slots.
  void Reset();
  // Whether LostBefore judges yet: it takes a second of frames after a
  // Reset.
  bool Measured() const { return frames_ >= kWindowFrames; }
  // How many frames the link lost just before a frame arriving at `now_us`
  // (0 when none can be told).
  int LostBefore(int64_t now_us) const;
  // The frame arriving at `now_us` goes `lost` slots after the next one:
  // what LostBefore told, or what its user knows better (the slots it stood
  // in for while nothing came).
  void Place(int64_t now_us, int lost);

 private:
  // Frames in each of the two windows the delays are measured over.
  static constexpr int kWindowFrames = 100;
  // A longer gap is the device pausing rather than losses; it is told as
  // this many.
  static constexpr int kMaxLost = 100;

  // The slot of the last frame placed, counting the frames lost before it,
  // and how many frames were placed since the Reset.
  int64_t slot_ = -1;
  int64_t frames_ = 0;
  // Arrival less slot time, least and greatest, in the window being filled
  // and in the one before it.
  int64_t least_us_ = 0;
  int64_t greatest_us_ = 0;
  int64_t previous_least_us_ = 0;
  int64_t previous_greatest_us_ = 0;
  int window_frames_ = 0;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_ARRIVAL_GAP_DETECTOR_H_
