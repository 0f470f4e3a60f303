/*
 * Creates a sound file in the device link's format through libsndfile and appends samples to it.
 * The writer owns the handle from a successful Create until its destructor closes it.
 */
#include "tools/celtframe/pcm_file_writer.h"

#include "device_link/link_format.h"

namespace peergate {

int PcmFileWriter::Create(const std::string& path, PcmContainer container,
                          std::unique_ptr<PcmFileWriter>* writer, std::string* error) {
  if (writer == nullptr || error == nullptr) return -1;
  SF_INFO info{};
  info.samplerate = device_link::kSampleRateHz;
  info.channels = 1;
  info.format = container == PcmContainer::kRaw ? SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_CPU
                                                : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return -1;
  }
  // Without this the header's length would be settled only by sf_close.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  writer->reset(new PcmFileWriter(file));
  return 0;
}

PcmFileWriter::~PcmFileWriter() {
  sf_close(file_);
}

int PcmFileWriter::Write(const int16_t* pcm, int samples) {
  if (pcm == nullptr || samples < 0) return -1;
  // A partial write counts as a failure, though the samples that did fit stay in the file; zero
  // samples succeed.
  return sf_writef_short(file_, pcm, samples) == samples ? 0 : -1;
}

}  // namespace peergate
