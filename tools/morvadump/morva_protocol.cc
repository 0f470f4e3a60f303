/*
 * Turns one payload into a line of text: the reserved bytes, the CELT side information, then the
 * whole frame in hex. parsePacket checks the arguments and the datagram header, has
 * render_audio_datagram build the full text in a string, and only then copies what fits into the
 * caller's buffer. Nothing is kept between calls.
 */
#include "tools/morvadump/morva_protocol.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "celt/celt.h"
#include "celt/frame_info.h"
#include "device_link/datagram.h"
#include "device_link/link_format.h"

namespace {

using device_link::kCeltFrameBytes;
using device_link::kCeltFrameOffset;
using device_link::kReservedBytes;
using device_link::kReservedOffset;

void append_hex(const unsigned char* bytes, size_t count, std::string* text) {
  // Two hex digits and the terminating zero: an unsigned char is at most 255, which gives "ff".
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text->append(pair);
  }
}

bool all_zero(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

std::string render_audio_datagram(const unsigned char* datagram) {
  std::string text = "audio rsv=";
  if (all_zero(datagram + kReservedOffset, kReservedBytes)) {
    text.append("0");
  } else {
    append_hex(datagram + kReservedOffset, kReservedBytes, &text);
  }
  // The side information comes first, so that it is what 64 columns show;
  // the frame's bytes follow for the full text.
  celt081::FrameSideInfo side_info;
  if (celt081::read_frame_side_info(datagram + kCeltFrameOffset, kCeltFrameBytes, &side_info) ==
      CELT_OK) {
    text.append(" ");
    text.append(celt081::describe_frame_side_info(side_info));
  } else {
    text.append(" side=unreadable");
  }
  text.append(" frame=");
  append_hex(datagram + kCeltFrameOffset, kCeltFrameBytes, &text);
  return text;
}

}  // namespace

int parsePacket(char* text, int size, const unsigned char* payload) {
  if (text == nullptr || size < 1 || payload == nullptr) return 0;
  if (!device_link::HasDatagramHeader(payload)) return 0;
  // Callers are C code: no exception may leave, so running out of memory
  // counts as not decoded.
  std::string rendered;
  try {
    rendered = render_audio_datagram(payload);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // One byte is held back for the terminating zero: size 6 copies at most five bytes, and size 1
  // copies none but still returns 1. The check above keeps size at 1 or more, so the subtraction
  // cannot wrap.
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t length = rendered.size() < room ? rendered.size() : room;
  std::memcpy(text, rendered.data(), length);
  text[length] = '\0';
  return 1;
}
