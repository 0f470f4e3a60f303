/*
 * Opens audio through libsndfile, accepts it only in the device link's rate and channel count, and
 * hands it out one frame at a time. The reader owns the libsndfile handle from a successful Open
 * until its destructor.
 */
#include "tools/celtframe/pcm_file_reader.h"

#include <algorithm>

#include "device_link/link_format.h"

namespace peergate {

int PcmFileReader::Open(const std::string& path, PcmContainer container,
                        std::unique_ptr<PcmFileReader>* reader, std::string* error) {
  if (reader == nullptr || error == nullptr) return -1;
  // For a file with a header this must stay zeroed, and sf_open fills it in; raw files need it
  // filled beforehand.
  SF_INFO info{};
  if (container == PcmContainer::kRaw) {
    info.samplerate = device_link::kSampleRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_CPU;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    *error = "cannot read '" + path + "': " + sf_strerror(nullptr);
    return -1;
  }
  if (info.samplerate != device_link::kSampleRateHz || info.channels != 1) {
    *error = "'" + path + "' holds " + std::to_string(info.channels) + " channel(s) at " +
             std::to_string(info.samplerate) + " Hz; the device link needs mono at " +
             std::to_string(device_link::kSampleRateHz) + " Hz";
    // No reader owns the handle yet, so it is closed here.
    sf_close(file);
    return -1;
  }
  reader->reset(new PcmFileReader(file, info.frames));
  return 0;
}

PcmFileReader::~PcmFileReader() {
  sf_close(file_);
}

int PcmFileReader::ReadFrame(int16_t* pcm) {
  if (pcm == nullptr) return -1;
  sf_count_t got = sf_readf_short(file_, pcm, device_link::kFrameSamples);
  // A short count alone could mean the end or a failure; sf_error tells them apart.
  if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) return -1;
  std::fill(pcm + got, pcm + device_link::kFrameSamples, 0);
  return static_cast<int>(got);
}

int PcmFileReader::Rewind() {
  return sf_seek(file_, 0, SEEK_SET) == 0 ? 0 : -1;
}

}  // namespace peergate
