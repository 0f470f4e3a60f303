/*
 * Checks that a WAV file can be read back in full while its writer is still open, and that a path
 * that cannot be created gives an error naming it.
 */
#include "tools/celtframe/pcm_file_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <vector>

#include "device_link/link_format.h"

namespace peergate {
namespace {

TEST(PcmFileWriter, WavHeaderIsValidBeforeTheWriterCloses) {
  const std::string path =
      ::testing::TempDir() + "pcm_writer_" + std::to_string(::getpid()) + ".wav";
  std::vector<int16_t> pcm(device_link::kFrameSamples);
  // With 480 samples the ramp runs from -12000 to 11950, which fits int16_t without wrapping.
  for (int i = 0; i < device_link::kFrameSamples; ++i)
    pcm[i] = static_cast<int16_t>(i * 50 - 12000);
  std::unique_ptr<PcmFileWriter> writer;
  std::string error;
  ASSERT_EQ(PcmFileWriter::Create(path, PcmContainer::kWithHeader, &writer, &error), 0) << error;
  ASSERT_EQ(writer->Write(pcm.data(), device_link::kFrameSamples), 0);
  // A second write shows that the header is updated again, not just once: it must now count 960
  // frames.
  ASSERT_EQ(writer->Write(pcm.data(), device_link::kFrameSamples), 0);

  // Read while the writer is still open: a process that is killed leaves this.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, device_link::kSampleRateHz);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, 2 * device_link::kFrameSamples);
  std::vector<int16_t> back(2 * device_link::kFrameSamples);
  EXPECT_EQ(sf_readf_short(file, back.data(), back.size()), 2 * device_link::kFrameSamples);
  sf_close(file);
  // Comparing the second half shows that the later write was appended behind the first.
  EXPECT_EQ(std::vector<int16_t>(back.begin() + device_link::kFrameSamples, back.end()), pcm);
  writer.reset();
  std::remove(path.c_str());
}

// The directory is missing, so sf_open cannot create the file.
TEST(PcmFileWriter, UnwritablePathIsAnError) {
  std::unique_ptr<PcmFileWriter> writer;
  std::string error;
  EXPECT_EQ(
      PcmFileWriter::Create("/nonexistent-dir/x.wav", PcmContainer::kWithHeader, &writer, &error),
      -1);
  EXPECT_NE(error.find("cannot write '/nonexistent-dir/x.wav'"), std::string::npos) << error;
}

}  // namespace
}  // namespace peergate
