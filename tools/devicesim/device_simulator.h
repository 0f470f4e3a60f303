// The simulated device: one UDP socket on the audio port, a 10 ms send
// schedule, and the decoding (and recording, or echoing) of what arrives.
// Everything runs on one thread: a poll with the time to the next send as
// its time-out, so sending and receiving never need a lock.
#ifndef TOOLS_DEVICESIM_DEVICE_SIMULATOR_H_
#define TOOLS_DEVICESIM_DEVICE_SIMULATOR_H_

#include <signal.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>

#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_writer.h"
#include "tools/devicesim/devicesim_options.h"
#include "tools/devicesim/frame_source.h"
#include "tools/devicesim/link_counters.h"
#include "tools/devicesim/link_impairment.h"
#include "tools/devicesim/loopback_capture.h"

namespace peergate {

class DeviceSimulator {
 public:
  // Opens the files, makes the codec and binds the socket. Returns 0 and
  // sets *simulator, or -1 with a message in *error.
  static int Create(const DevicesimOptions& options, std::unique_ptr<DeviceSimulator>* simulator,
                    std::string* error);
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Runs until *stop becomes non-zero, the duration has passed or the WAV
  // has ended. wait_mask is the signal mask to hold while waiting (the
  // caller blocks its stop signals elsewhere, so they can only arrive in the
  // wait and are never missed). Summary lines go to out. Returns 0, or -1
  // with a message in *error.
  int Run(const volatile sig_atomic_t* stop, const sigset_t* wait_mask, std::ostream& out,
          std::string* error);

  const LinkCounters& totals() const { return totals_; }

 private:
  explicit DeviceSimulator(const DevicesimOptions& options)
      : options_(options), impairment_(options.impairment) {}
  int SendScheduledFrame(int64_t now_ns, std::string* error);  // 1 sent, 0 ended, -1 error
  int ReceiveFromSocket(std::string* error);
  int ReceiveFromCapture(std::string* error);
  void HandleDatagram(const uint8_t* data, ssize_t length, const sockaddr_in& from);
  // A datagram leaves through the impairment: lost, held back or sent now.
  void Send(const uint8_t* frame, int64_t now_ns);
  void Transmit(const uint8_t* frame);
  void SendDueEchoes(int64_t now_ns);
  void SendDueHeld(int64_t now_ns);
  void Count(uint64_t LinkCounters::*counter);

  DevicesimOptions options_;
  int socket_ = -1;
  std::unique_ptr<LoopbackCapture> capture_;  // with --share-host: what arrives
  std::unique_ptr<FrameSource> source_;       // none: silence
  std::unique_ptr<device_link::FrameEncoder> encoder_;
  std::unique_ptr<device_link::FrameDecoder> decoder_;
  std::unique_ptr<PcmFileWriter> recorder_;
  struct HeldFrame {
    int64_t due_ns;
    std::array<uint8_t, device_link::kCeltFrameBytes> frame;
  };
  std::deque<HeldFrame> echoes_;  // received, waiting for their echo time
  std::deque<HeldFrame> held_;    // sent, held back by the jitter
  LinkImpairment impairment_;
  int64_t start_ns_ = 0;
  LinkCounters totals_;
  LinkCounters this_second_;
  bool record_failed_ = false;
};

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_DEVICE_SIMULATOR_H_
