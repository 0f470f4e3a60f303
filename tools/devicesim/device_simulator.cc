/*
 * Plays the device's side of the audio link in a single loop. Run sends a frame whenever the
 * schedule says so, and otherwise waits in ppoll until the next due event or an arriving datagram.
 * Scheduled frames and echoes both pass through Send, where the impairment drops them, holds them
 * in held_ or lets them go to Transmit at once. Arriving datagrams come from the socket or the
 * loopback capture, and both ways end in HandleDatagram, which decodes, records and queues echoes.
 * All times are nanoseconds on the monotonic clock.
 */
#include "tools/devicesim/device_simulator.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "celt/celt.h"
#include "device_link/datagram.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_container.h"
#include "tools/devicesim/tone_source.h"
#include "tools/devicesim/wav_frame_source.h"

namespace peergate {
namespace {

constexpr int64_t kFrameNs = 10'000'000;
constexpr int64_t kSecondNs = 1'000'000'000;
// After a stall longer than this (the machine was suspended, the process
// stopped) the schedule starts afresh instead of sending the backlog in a burst.
constexpr int64_t kMaxBacklogNs = 20 * kFrameNs;
// Larger than any datagram the link uses, so an oversized one is seen as such.
constexpr size_t kReceiveBytes = 2048;
// At 10 ms a frame this is 11 seconds of audio; it limits both echoes_ and held_.
constexpr size_t kMaxHeldFrames = 1100;

// The monotonic clock is not set back or forward with the wall clock, so the schedule does not
// jump. The final sleep in Run relies on the same clock.
int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kSecondNs + ts.tv_nsec;
}

}  // namespace

// Everything is built in a local object and handed over only at the end, so a failure at any step
// releases what was opened and leaves *simulator untouched. Echo and silence modes leave source_
// null.
int DeviceSimulator::Create(const DevicesimOptions& options,
                            std::unique_ptr<DeviceSimulator>* simulator, std::string* error) {
  if (simulator == nullptr || error == nullptr) return -1;
  std::unique_ptr<DeviceSimulator> sim(new DeviceSimulator(options));
  if (options.mode == SendMode::kTone) {
    std::unique_ptr<ToneSource> tone;
    if (ToneSource::Create(options.tone_hz, options.tone_dbfs, &tone) != 0) {
      *error = "the tone's frequency or level is out of range";
      return -1;
    }
    sim->source_ = std::move(tone);
  } else if (options.mode == SendMode::kWav) {
    std::unique_ptr<WavFrameSource> wav;
    if (WavFrameSource::Open(options.wav_path, options.loop, &wav, error) != 0) return -1;
    sim->source_ = std::move(wav);
  }
  if (int rc = device_link::FrameEncoder::Create(&sim->encoder_); rc != CELT_OK) {
    *error = std::string("cannot create the encoder: ") + celt_strerror(rc);
    return -1;
  }
  if (int rc = device_link::FrameDecoder::Create(&sim->decoder_); rc != CELT_OK) {
    *error = std::string("cannot create the decoder: ") + celt_strerror(rc);
    return -1;
  }
  if (!options.record_path.empty() &&
      PcmFileWriter::Create(options.record_path, PcmContainerForPath(options.record_path),
                            &sim->recorder_, error) != 0) {
    return -1;
  }
  // The socket must not block, because ReceiveFromSocket reads until nothing is left.
  sim->socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sim->socket_ < 0) {
    *error = std::string("cannot create a UDP socket: ") + std::strerror(errno);
    return -1;
  }
  // Sharing the host, the port belongs to the gateway: receive by capture
  // and send from any free port of the device address (the gateway checks
  // the sender's address, not its port).
  Ipv4Endpoint send_from = options.local;
  if (options.share_host) {
    if (LoopbackCapture::Open(options.local, &sim->capture_, error) != 0) return -1;
    send_from.port = 0;
  }
  sockaddr_in local = ToSockaddr(send_from);
  if (bind(sim->socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    *error = "cannot bind " + FormatIpv4Endpoint(send_from) + ": " + std::strerror(errno);
    return -1;
  }
  *simulator = std::move(sim);
  return 0;
}

// The socket is still -1 when Create failed before opening it.
DeviceSimulator::~DeviceSimulator() {
  if (socket_ >= 0) close(socket_);
}

// Takes a pointer to a counter member so that the running total and the current second rise
// together; Run clears only the latter.
void DeviceSimulator::Count(uint64_t LinkCounters::*counter) {
  ++(totals_.*counter);
  ++(this_second_.*counter);
}

// The impairment works in time since start_ns_, and a negative answer means the frame is lost. For
// a frame sent at 2 s, an answer of 2.03 s holds it for 30 ms.
void DeviceSimulator::Send(const uint8_t* frame, int64_t now_ns) {
  const int64_t departure_ns = impairment_.Departure(now_ns - start_ns_);
  if (departure_ns < 0) {
    Count(&LinkCounters::lost);
    return;
  }
  if (start_ns_ + departure_ns <= now_ns) {
    Transmit(frame);
    return;
  }
  Count(&LinkCounters::delayed);
  // The jitter is at most a second, so this holds a second of frames; a
  // gateway sending far faster to an echo must not grow it without bound.
  if (held_.size() >= kMaxHeldFrames) {
    // When the queue is full the oldest frame leaves early instead of being dropped.
    Transmit(held_.front().frame.data());
    held_.pop_front();
  }
  HeldFrame held{start_ns_ + departure_ns, {}};
  std::copy(frame, frame + device_link::kCeltFrameBytes, held.frame.begin());
  held_.push_back(held);
}

// Only the front is checked, so frames leave in the order they were queued, even if a later one
// falls due sooner.
void DeviceSimulator::SendDueHeld(int64_t now_ns) {
  while (!held_.empty() && held_.front().due_ns <= now_ns) {
    Transmit(held_.front().frame.data());
    held_.pop_front();
  }
}

void DeviceSimulator::Transmit(const uint8_t* frame) {
  std::array<uint8_t, device_link::kDatagramBytes> datagram;
  device_link::WriteDatagram(frame, datagram.data());
  sockaddr_in to = ToSockaddr(options_.gateway);
  // Like the device, a datagram that cannot leave now is lost audio, not a
  // reason to stop; it shows as a missing count in the summary.
  if (sendto(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&to),
             sizeof to) == static_cast<ssize_t>(datagram.size())) {
    Count(&LinkCounters::sent);
  }
}

// The buffer starts as zeros, so without a source silence is encoded and sent like any other
// audio.
int DeviceSimulator::SendScheduledFrame(int64_t now_ns, std::string* error) {
  std::array<int16_t, device_link::kFrameSamples> pcm{};
  if (source_ != nullptr) {
    int rc = source_->NextFrame(pcm.data());
    if (rc < 0) {
      *error = "cannot read '" + options_.wav_path + "'";
      return -1;
    }
    // The source has ended; Run takes 0 as a normal stop, not an error.
    if (rc == 0) return 0;
  }
  std::array<uint8_t, device_link::kCeltFrameBytes> frame;
  if (int rc = encoder_->Encode(pcm.data(), frame.data()); rc != CELT_OK) {
    *error = std::string("encoding failed: ") + celt_strerror(rc);
    return -1;
  }
  Send(frame.data(), now_ns);
  return 1;
}

// Each datagram raises exactly one counter: dropped for a foreign address, bad for a wrong length
// or a decoding failure, otherwise received. The sender's port is not compared.
void DeviceSimulator::HandleDatagram(const uint8_t* data, ssize_t length, const sockaddr_in& from) {
  if (from.sin_addr.s_addr != options_.gateway.address.s_addr) {
    Count(&LinkCounters::dropped);
    return;
  }
  if (length != static_cast<ssize_t>(device_link::kDatagramBytes)) {
    Count(&LinkCounters::bad);
    return;
  }
  const uint8_t* frame = data + device_link::kCeltFrameOffset;
  std::array<int16_t, device_link::kFrameSamples> pcm;
  if (decoder_->Decode(frame, pcm.data()) != CELT_OK) {
    Count(&LinkCounters::bad);
    return;
  }
  Count(&LinkCounters::received);
  // After the first failed write recording stops but the link keeps running; Run reports the
  // failure when it finishes.
  if (recorder_ != nullptr && !record_failed_) {
    record_failed_ = recorder_->Write(pcm.data(), device_link::kFrameSamples) != 0;
  }
  if (options_.mode == SendMode::kEcho) {
    // A gateway sending far faster than real time must not grow this
    // without bound; ten seconds of frames is the longest delay.
    if (echoes_.size() >= kMaxHeldFrames) echoes_.pop_front();
    // The encoded bytes are copied, since the receive buffer is reused, and go back without being
    // encoded again. A delay of 0.5 s makes the echo due 500,000,000 ns from now.
    HeldFrame held{NowNs() + static_cast<int64_t>(options_.echo_delay_s * kSecondNs), {}};
    std::copy(frame, frame + device_link::kCeltFrameBytes, held.frame.begin());
    echoes_.push_back(held);
  }
}

// The delay is the same for every echo, so arrival order is also due order and checking the front
// is enough. Echoes go through Send, so they can be lost or delayed too.
void DeviceSimulator::SendDueEchoes(int64_t now_ns) {
  while (!echoes_.empty() && echoes_.front().due_ns <= now_ns) {
    Send(echoes_.front().frame.data(), now_ns);
    echoes_.pop_front();
  }
}

int DeviceSimulator::ReceiveFromCapture(std::string* error) {
  std::array<uint8_t, kReceiveBytes> buffer;
  for (;;) {
    sockaddr_in from{};
    ssize_t length = 0;
    int rc = capture_->Read(buffer.data(), buffer.size(), &length, &from, error);
    // -2 ends this round of reading without an error, other negative values are errors, and only 1
    // brings a datagram to handle.
    if (rc == -2) return 0;
    if (rc < 0) return -1;
    if (rc == 1) HandleDatagram(buffer.data(), length, from);
  }
}

int DeviceSimulator::ReceiveFromSocket(std::string* error) {
  std::array<uint8_t, kReceiveBytes> buffer;
  for (;;) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // MSG_TRUNC reports a datagram's real length even when it did not fit.
    ssize_t length = recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) {
      // Nothing left to read, or a signal: both go back to Run, which checks *stop before it waits
      // again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      *error = std::string("receiving failed: ") + std::strerror(errno);
      return -1;
    }
    HandleDatagram(buffer.data(), length, from);
  }
}

int DeviceSimulator::Run(const volatile sig_atomic_t* stop, const sigset_t* wait_mask,
                         std::ostream& out, std::string* error) {
  if (stop == nullptr || error == nullptr) return -1;
  const bool scheduled = options_.mode != SendMode::kEcho;
  const int64_t start = NowNs();
  start_ns_ = start;
  // The device's own 10 ms, which --drift makes run fast or slow.
  const double frame_ns = kFrameNs / (1 + options_.drift_ppm * 1e-6);
  int64_t schedule_start = start;
  int64_t frames_sent = 0;
  const int64_t end = options_.duration_s > 0
                          ? start + static_cast<int64_t>(options_.duration_s * kSecondNs)
                          : INT64_MAX;
  int64_t next_send = start;
  int64_t next_report = start + kSecondNs;
  int64_t seconds = 0;
  int status = 0;
  while (!*stop && status == 0) {
    int64_t now = NowNs();
    if (now >= end) break;
    SendDueEchoes(now);
    SendDueHeld(now);
    if (scheduled && now >= next_send) {
      int rc = SendScheduledFrame(now, error);
      if (rc <= 0) {
        status = rc;
        break;
      }
      ++frames_sent;
      // Counting from schedule_start, rather than adding to the last send time, keeps rounding and
      // late wake-ups from building up.
      next_send = schedule_start + static_cast<int64_t>(frames_sent * frame_ns);
      // A shorter delay is caught up: the loop comes round without waiting and sends the overdue
      // frames one after another.
      if (now - next_send > kMaxBacklogNs) {
        schedule_start = now + kFrameNs;
        frames_sent = 0;
        next_send = schedule_start;
      }
      continue;
    }
    if (now >= next_report) {
      ++seconds;
      if (options_.stats)
        out << "devicesim: second " << seconds << ": " << FormatLinkCounters(this_second_)
            << std::endl;
      this_second_ = LinkCounters{};
      // Adding to the old deadline, not to now, keeps the reports on whole seconds after the
      // start.
      next_report += kSecondNs;
      continue;
    }
    // Sources with nothing pending count as INT64_MAX, so the earliest real deadline wins;
    // next_report is always finite.
    int64_t wake = std::min({scheduled ? next_send : INT64_MAX, next_report, end,
                             echoes_.empty() ? INT64_MAX : echoes_.front().due_ns,
                             held_.empty() ? INT64_MAX : held_.front().due_ns});
    int64_t wait = std::max<int64_t>(0, wake - now);
    // A wait of 1,250,000,000 ns becomes 1 s and 250,000,000 ns, as tv_nsec must stay below one
    // second.
    timespec timeout{static_cast<time_t>(wait / kSecondNs), static_cast<long>(wait % kSecondNs)};
    pollfd pfd{capture_ != nullptr ? capture_->fd() : socket_, POLLIN, 0};
    // ppoll swaps in wait_mask and starts waiting as one atomic step, so a stop signal that is
    // already pending interrupts it at once.
    int ready = ppoll(&pfd, 1, &timeout, wait_mask);
    if (ready < 0 && errno != EINTR) {
      *error = std::string("waiting failed: ") + std::strerror(errno);
      return -1;
    }
    if (ready > 0)
      status = capture_ != nullptr ? ReceiveFromCapture(error) : ReceiveFromSocket(error);
  }
  // What the jitter still holds was sent before the end: it leaves on time.
  while (status == 0 && !*stop && !held_.empty()) {
    const int64_t due = held_.front().due_ns;
    timespec at{static_cast<time_t>(due / kSecondNs), static_cast<long>(due % kSecondNs)};
    // The time is absolute, so due_ns can be used as it is. Waking early does no harm: nothing is
    // due yet and the loop sleeps again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    SendDueHeld(NowNs());
  }
  if (record_failed_) {
    *error = "cannot write to '" + options_.record_path + "'";
    return -1;
  }
  return status;
}

}  // namespace peergate
