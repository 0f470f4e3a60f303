// Feeds arbitrary frames through what morvadump does with each captured
// frame: find the datagram, then print its line with the real decoder.
// The first input byte picks the link type and the printing style.
#include <pcap/dlt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "tools/morvadump/captured_frame.h"
#include "tools/morvadump/frame_line_writer.h"
#include "tools/morvadump/morva_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  static const int kLinkTypes[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2};
  if (size < 1 || sink == nullptr) return 0;
  const int link_type = kLinkTypes[data[0] % 3];
  const bool full_text = (data[0] & 0x80) != 0;
  morvadump::CapturedFrame frame;
  if (morvadump::read_captured_frame(link_type, data + 1, size - 1, &frame) != 0) {
    __builtin_trap();
  }
  std::unique_ptr<morvadump::FrameLineWriter> writer;
  morvadump::FrameLineWriter::Create(sink, parsePacket, full_text, &writer);
  writer->Write(timeval{0, 0}, frame);
  return 0;
}
