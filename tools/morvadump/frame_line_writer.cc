/*
 * Turns one classified frame into one entry of text output. Frames without a UDP datagram get a
 * short fixed line; for UDP, Write prints the time, addresses and length without a newline, and
 * WriteDecodedPayload finishes the line with the decoded text or a notice. The text buffer is
 * shared by successive calls, so one writer must not be used from two threads at once.
 */
#include "tools/morvadump/frame_line_writer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "tools/morvadump/morva_protocol.h"

namespace morvadump {

int FrameLineWriter::Create(FILE* out, PayloadDecoder decoder, bool full_text,
                            std::unique_ptr<FrameLineWriter>* writer) {
  if (out == nullptr || decoder == nullptr || writer == nullptr) return -1;
  writer->reset(new FrameLineWriter(out, decoder, full_text));
  return 0;
}

// The stream is borrowed and never closed here. The text buffer is allocated once and reused for
// each frame.
FrameLineWriter::FrameLineWriter(FILE* out, PayloadDecoder decoder, bool full_text)
    : out_(out), decoder_(decoder), full_text_(full_text), text_(kDecodeTextBytes) {}

int FrameLineWriter::Write(const timeval& captured_at, const CapturedFrame& frame) {
  switch (frame.kind) {
    case FrameKind::kUnknown:
      return std::fputs("unknown package!\n", out_) < 0 ? -1 : 0;
    case FrameKind::kOtherProtocol:
      return std::fprintf(out_, " unkown %d\n", frame.ip_protocol) < 0 ? -1 : 0;
    case FrameKind::kUdp:
      break;
  }
  // Printed in local time, so the output depends on the TZ setting.
  const time_t seconds = captured_at.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char source[INET_ADDRSTRLEN] = "";
  char destination[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &frame.source, source, sizeof(source));
  inet_ntop(AF_INET, &frame.destination, destination, sizeof(destination));
  // The microseconds are not padded: 45 prints as ".45", not ".000045".
  if (std::fprintf(out_, "%02d:%02d:%02d.%d  %s ->%s  len %d ", local.tm_hour, local.tm_min,
                   local.tm_sec, static_cast<int>(captured_at.tv_usec), source, destination,
                   frame.udp_length) < 0) {
    return -1;
  }
  return WriteDecodedPayload(frame);
}

int FrameLineWriter::WriteDecodedPayload(const CapturedFrame& frame) {
  // The decoder is told no length and may read kParsePacketReadBytes bytes,
  // more than a short datagram holds.
  unsigned char payload[kParsePacketReadBytes] = {};
  if (frame.payload != nullptr) {
    // Bounded by both sizes; what a short payload does not fill stays zero.
    std::memcpy(payload, frame.payload, std::min(frame.payload_length, sizeof(payload)));
  }
  // Clears what the previous frame's text left behind.
  std::fill(text_.begin(), text_.end(), '\0');
  if (decoder_(text_.data(), kDecodeTextBytes, payload) == 0) {
    return std::fputs("unknown package!\n", out_) < 0 ? -1 : 0;
  }
  // A decoder that fills the whole buffer must still leave a terminated text.
  text_.back() = '\0';
  // The column form both pads on the left and cuts: 10 characters get 54 spaces before them, and
  // 100 lose their last 36.
  const int written = full_text_ ? std::fprintf(out_, "%s\n", text_.data())
                                 : std::fprintf(out_, "%64.64s\n", text_.data());
  return written < 0 ? -1 : 0;
}

}  // namespace morvadump
