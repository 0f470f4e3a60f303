/*
 * Turns UDP traffic on the audio port into frames for the capture thread. Open must succeed before
 * ReceiveFrame, which waits, reads one datagram, and checks its sender and then its size. The
 * frame it returns points into the receive buffer, so the next read overwrites it.
 */
#include "audio_bridge/link_receiver.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>

#include "audio_bridge/log_lines.h"
#include "device_link/datagram.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

}  // namespace

LinkReceiver::LinkReceiver(unsigned int port, in_addr device_address, BridgeCounters& counters)
    : port_(port), device_address_(device_address), counters_(counters) {}

int LinkReceiver::Open() {
  if (socket_.Open() != 0) {
    RTC_LOG(LS_ERROR) << log_lines::kCreateSocketFailed;
    return -1;
  }
  in_addr any_address = {};
  any_address.s_addr = htonl(INADDR_ANY);
  const sockaddr_in bind_address = LinkSocketAddress(port_, any_address);
  if (bind(socket_.descriptor(), reinterpret_cast<const sockaddr*>(&bind_address),
           sizeof(bind_address)) != 0) {
    socket_.Close();
    RTC_LOG(LS_INFO) << log_lines::kBindSocketFailed;
    return -1;
  }
  RTC_LOG(LS_INFO) << log_lines::kCreateSocketSuccess;
  return 0;
}

void LinkReceiver::Close() {
  socket_.Close();
}

const uint8_t* LinkReceiver::ReceiveFrame(int64_t wait_us) {
  wait_.fd = socket_.descriptor();
  wait_.events = POLLIN;
  wait_.revents = 0;
  // A deadline already passed gives a negative wait, which ppoll would refuse with EINVAL; 0 makes
  // it a plain check.
  const int64_t wait = std::max<int64_t>(wait_us, 0);
  // Splits the wait into seconds and nanoseconds: 2500000 us becomes 2 s and 500000 * 1000 =
  // 500000000 ns.
  const timespec timeout = {static_cast<time_t>(wait / kMicrosecondsPerSecond),
                            static_cast<long>(wait % kMicrosecondsPerSecond * 1000)};
  // A timeout, a signal and an error all return null, and the wait is not resumed.
  if (ppoll(&wait_, 1, &timeout, nullptr) <= 0 || (wait_.revents & POLLIN) == 0) {
    return nullptr;
  }
  sockaddr_in sender = {};
  socklen_t sender_size = sizeof(sender);
  // Not blocking even so: the system may discard a damaged datagram after
  // reporting the socket readable.
  const ssize_t received =
      recvfrom(socket_.descriptor(), received_, sizeof(received_), MSG_DONTWAIT,
               reinterpret_cast<sockaddr*>(&sender), &sender_size);
  if (received < 0) {
    return nullptr;
  }
  counters_.CountReceived();
  // Checked before the size, so a 47-byte datagram from another address counts as a wrong sender
  // only.
  if (sender.sin_addr.s_addr != device_address_.s_addr) {
    counters_.CountWrongSender();
    return nullptr;
  }
  const uint8_t* frame = device_link::DatagramFrame(received_, static_cast<size_t>(received));
  if (frame == nullptr) {
    counters_.CountWrongSize();
  }
  return frame;
}

}  // namespace webrtc
