// Prints the one line that morvadump gives for each captured frame.
#ifndef TOOLS_MORVADUMP_FRAME_LINE_WRITER_H_
#define TOOLS_MORVADUMP_FRAME_LINE_WRITER_H_

#include <sys/time.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tools/morvadump/captured_frame.h"

namespace morvadump {

// parsePacket's shape; the program hands in the library's function.
using PayloadDecoder = int (*)(char* text, int size, const unsigned char* payload);

class FrameLineWriter {
 public:
  // The size of the text buffer handed to the decoder.
  static constexpr int kDecodeTextBytes = 32768;

  // full_text prints the decoded text whole instead of in 64 columns.
  // Returns 0 and sets *writer, or -1 for a null argument.
  static int Create(FILE* out, PayloadDecoder decoder, bool full_text,
                    std::unique_ptr<FrameLineWriter>* writer);

  // Returns 0, or -1 when the line could not be written.
  int Write(const timeval& captured_at, const CapturedFrame& frame);

 private:
  FrameLineWriter(FILE* out, PayloadDecoder decoder, bool full_text);
  int WriteDecodedPayload(const CapturedFrame& frame);

  FILE* out_;
  PayloadDecoder decoder_;
  bool full_text_;
  std::vector<char> text_;
};

}  // namespace morvadump

#endif  // TOOLS_MORVADUMP_FRAME_LINE_WRITER_H_
