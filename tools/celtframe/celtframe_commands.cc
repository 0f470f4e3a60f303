/*
 * Each command runs a whole file through one codec step, frame by frame, and turns failures into a
 * message and an exit status. Encoding streams its input, while decoding and inspecting first load
 * the complete frame file through a shared helper that checks its size. Encoding stops at the
 * first codec error; the other two note a bad frame, carry on and return failure at the end.
 */
#include "tools/celtframe/celtframe_commands.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "celt/celt.h"
#include "celt/frame_info.h"
#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_reader.h"
#include "tools/celtframe/pcm_file_writer.h"

namespace peergate {
namespace {

// A frame carries no length of its own, so a stream whose size is not a
// whole number of frames cannot be cut into frames reliably: refuse it.
int ReadFrameStream(const std::string& path, std::vector<uint8_t>* bytes, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "celtframe: cannot read '" << path << "'\n";
    return kExitFailure;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    err << "celtframe: error while reading '" << path << "'\n";
    return kExitFailure;
  }
  // With 32-byte frames, 96 bytes pass as three frames and 100 are refused, since 4 are left over.
  // An empty file passes too, and the callers' loops then run zero times.
  if (bytes->size() % device_link::kCeltFrameBytes != 0) {
    err << "celtframe: '" << path << "' has " << bytes->size() << " bytes, not a whole number of "
        << device_link::kCeltFrameBytes << "-byte frames\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int EncodeCommand(const std::string& pcm_path, const std::string& frames_path, std::ostream& err) {
  std::string error;
  std::unique_ptr<PcmFileReader> reader;
  if (PcmFileReader::Open(pcm_path, PcmContainerForPath(pcm_path), &reader, &error) != 0) {
    err << "celtframe: " << error << "\n";
    return kExitFailure;
  }
  std::unique_ptr<device_link::FrameEncoder> encoder;
  if (int rc = device_link::FrameEncoder::Create(&encoder); rc != CELT_OK) {
    err << "celtframe: cannot create the encoder: " << celt_strerror(rc) << "\n";
    return kExitFailure;
  }
  // Opening truncates an existing file, so it waits until the input is open and the encoder
  // exists; a failure in either leaves the old output alone.
  std::ofstream out(frames_path, std::ios::binary | std::ios::trunc);
  if (!out) {
    err << "celtframe: cannot write '" << frames_path << "'\n";
    return kExitFailure;
  }
  std::array<int16_t, device_link::kFrameSamples> pcm;
  std::array<uint8_t, device_link::kCeltFrameBytes> frame;
  int got;
  // A positive result is a frame to encode, 0 ends the input and a negative one is a read error,
  // told apart after the loop. The count is not handed to Encode, which gets the whole buffer even
  // for a short last frame.
  while ((got = reader->ReadFrame(pcm.data())) > 0) {
    // Returning here leaves the frames written so far in the output file.
    if (int rc = encoder->Encode(pcm.data(), frame.data()); rc != CELT_OK) {
      err << "celtframe: encoding failed: " << celt_strerror(rc) << "\n";
      return kExitFailure;
    }
    // A failed write is not checked here: the stream's error state persists and is tested once
    // after the loop.
    out.write(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
  if (got < 0) {
    err << "celtframe: error while reading '" << pcm_path << "'\n";
    return kExitFailure;
  }
  // Closing flushes what is still buffered, so it must precede the test; an error in that last
  // flush, such as a full disk, would otherwise go unreported.
  out.close();
  if (!out) {
    err << "celtframe: error while writing '" << frames_path << "'\n";
    return kExitFailure;
  }
  return kExitOk;
}

int DecodeCommand(const std::string& frames_path, const std::string& pcm_path, std::ostream& err) {
  std::vector<uint8_t> bytes;
  // The input is read and checked before the writer is created, so a malformed stream never gets
  // as far as the output file.
  if (int rc = ReadFrameStream(frames_path, &bytes, err); rc != kExitOk) return rc;
  std::unique_ptr<device_link::FrameDecoder> decoder;
  if (int rc = device_link::FrameDecoder::Create(&decoder); rc != CELT_OK) {
    err << "celtframe: cannot create the decoder: " << celt_strerror(rc) << "\n";
    return kExitFailure;
  }
  std::string error;
  std::unique_ptr<PcmFileWriter> writer;
  if (PcmFileWriter::Create(pcm_path, PcmContainerForPath(pcm_path), &writer, &error) != 0) {
    err << "celtframe: " << error << "\n";
    return kExitFailure;
  }
  int status = kExitOk;
  std::array<int16_t, device_link::kFrameSamples> pcm;
  // The size check guarantees a full frame at each offset: 96 bytes give offsets 0, 32 and 64.
  for (size_t offset = 0; offset < bytes.size(); offset += device_link::kCeltFrameBytes) {
    if (int rc = decoder->Decode(bytes.data() + offset, pcm.data()); rc != CELT_OK) {
      err << "celtframe: frame " << offset / device_link::kCeltFrameBytes << " does not decode ("
          << celt_strerror(rc) << "); wrote 10 ms of silence for it\n";
      // Without this, whatever the failed call left in pcm would be written as sound.
      pcm.fill(0);
      status = kExitFailure;
    }
    // Unlike a bad frame, a failed write ends the run at once.
    if (writer->Write(pcm.data(), device_link::kFrameSamples) != 0) {
      err << "celtframe: error while writing '" << pcm_path << "'\n";
      return kExitFailure;
    }
  }
  return status;
}

int InfoCommand(const std::string& frames_path, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> bytes;
  if (int rc = ReadFrameStream(frames_path, &bytes, err); rc != kExitOk) return rc;
  int status = kExitOk;
  for (size_t offset = 0; offset < bytes.size(); offset += device_link::kCeltFrameBytes) {
    size_t index = offset / device_link::kCeltFrameBytes;
    celt081::FrameSideInfo info;
    if (int rc = celt081::read_frame_side_info(bytes.data() + offset, device_link::kCeltFrameBytes,
                                               &info);
        rc != CELT_OK) {
      // The notice goes to out, not err, so the listing keeps one line per frame and its numbering
      // has no gaps.
      out << "frame " << index << ": unreadable (" << celt_strerror(rc) << ")\n";
      status = kExitFailure;
      continue;
    }
    out << "frame " << index << ": " << celt081::describe_frame_side_info(info) << "\n";
  }
  return status;
}

}  // namespace peergate
