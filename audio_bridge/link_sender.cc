/*
 * Sends the frame held in the datagram buffer and keeps a count of consecutive failures. Open
 * writes the head that every later Send reuses; Send and Close both finish a burst through
 * EndBurst, which logs nothing when the count is 0.
 */
#include "audio_bridge/link_sender.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "audio_bridge/log_lines.h"
#include "device_link/datagram.h"
#include "rtc_base/logging.h"

namespace webrtc {

LinkSender::LinkSender(unsigned int port, in_addr address)
    : destination_(LinkSocketAddress(port, address)) {}

int LinkSender::Open() {
  if (socket_.Open() != 0) {
    RTC_LOG(LS_ERROR) << log_lines::kSendSocketFailed << std::strerror(errno);
    return -1;
  }
  device_link::WriteDatagramHead(datagram_);
  return 0;
}

void LinkSender::Close() {
  EndBurst();
  socket_.Close();
}

bool LinkSender::Send() {
  const ssize_t sent =
      sendto(socket_.descriptor(), datagram_, sizeof(datagram_), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&destination_), sizeof(destination_));
  if (sent == static_cast<ssize_t>(sizeof(datagram_))) {
    EndBurst();
    return true;
  }
  // The count is 0 only at a burst's first failure: three failures in a row log one reason here,
  // and EndBurst later reports 3.
  if (failures_in_burst_ == 0) {
    RTC_LOG(LS_WARNING) << log_lines::kSendFailed
                        << (sent < 0 ? std::strerror(errno) : "sent short");
  }
  ++failures_in_burst_;
  return false;
}

void LinkSender::EndBurst() {
  if (failures_in_burst_ != 0) {
    RTC_LOG(LS_WARNING) << log_lines::kSendBurstEnded << failures_in_burst_;
    failures_in_burst_ = 0;
  }
}

}  // namespace webrtc
