#include "audio_bridge/link_receiver.h"

#include <arpa/inet.h>

#include <cstring>

#include "audio_bridge/log_lines.h"
#include "device_link/datagram.h"
#include "rtc_base/logging.h"

namespace webrtc {

LinkReceiver::LinkReceiver(unsigned int port, in_addr device_address, DeviceClock& clock,
                           BridgeCounters& counters)
    : port_(port), device_address_(device_address), clock_(clock), counters_(counters) {}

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
  // Without the stamps every datagram would count as come when read. The
  // media library's sockets have the kernel stamp datagrams already, so this
  // adds no work to the receive path.
  const int on = 1;
  setsockopt(socket_.descriptor(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  batch_read_ = batch_next_ = 0;
  RTC_LOG(LS_INFO) << log_lines::kCreateSocketSuccess;
  return 0;
}

void LinkReceiver::Close() {
  socket_.Close();
}

int LinkReceiver::ReadBatch() {
  for (int i = 0; i < kBatch; ++i) {
    buffers_[i] = {payloads_[i], sizeof(payloads_[i])};
    msghdr& header = messages_[i].msg_hdr;
    header = {};
    header.msg_name = &senders_[i];
    header.msg_namelen = sizeof(senders_[i]);
    header.msg_iov = &buffers_[i];
    header.msg_iovlen = 1;
    header.msg_control = controls_[i];
    header.msg_controllen = sizeof(controls_[i]);
    messages_[i].msg_len = 0;
  }
  const int read = recvmmsg(socket_.descriptor(), messages_, kBatch, MSG_DONTWAIT, nullptr);
  return read > 0 ? read : 0;
}

// One pass reads until a batch comes back short: the socket was empty then,
// and what arrives after is read on the next pass, stamped all the same.
const uint8_t* LinkReceiver::NextFrame(int64_t* arrival_us) {
  while (true) {
    if (batch_next_ == batch_read_) {
      const bool emptied = batch_read_ < kBatch;
      const bool pass_begins = batch_read_ == 0;
      batch_next_ = batch_read_ = 0;
      if (emptied && !pass_begins) {
        return nullptr;
      }
      batch_read_ = ReadBatch();
      if (batch_read_ == 0) {
        return nullptr;
      }
    }
    const int i = batch_next_++;
    counters_.CountReceived();
    if (senders_[i].sin_addr.s_addr != device_address_.s_addr) {
      counters_.CountWrongSender();
      continue;
    }
    const uint8_t* frame = device_link::DatagramFrame(payloads_[i], messages_[i].msg_len);
    if (frame == nullptr) {
      counters_.CountWrongSize();
      continue;
    }
    *arrival_us = clock_.NowUs();
    msghdr& header = messages_[i].msg_hdr;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
      if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp = {};
        std::memcpy(&stamp, CMSG_DATA(control), sizeof(stamp));
        *arrival_us = clock_.FromWallTime(stamp);
      }
    }
    return frame;
  }
}

}  // namespace webrtc
