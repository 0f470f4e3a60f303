/*
 * Writes small PCM files whose frames can be told apart by their first sample, then reads them
 * back through the source to see where it stops or starts again. Each test removes its file at the
 * end.
 */
#include "tools/devicesim/wav_frame_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "device_link/link_format.h"
#include "tools/celtframe/pcm_file_writer.h"

namespace peergate {
namespace {

// Writes one frame per entry of `firsts`, silent except for that first sample. The process id in
// the name keeps test processes running at the same time apart. The writer is destroyed on return,
// before the caller opens the file.
std::string WriteFrames(const std::string& name, const std::vector<int16_t>& firsts) {
  std::string path = ::testing::TempDir() + "wav_source_" + std::to_string(getpid()) + name;
  std::unique_ptr<PcmFileWriter> writer;
  std::string error;
  EXPECT_EQ(PcmFileWriter::Create(path, PcmContainer::kWithHeader, &writer, &error), 0) << error;
  std::array<int16_t, device_link::kFrameSamples> frame{};
  for (int16_t first : firsts) {
    frame[0] = first;
    writer->Write(frame.data(), device_link::kFrameSamples);
  }
  return path;
}

TEST(WavFrameSource, EndsOrLoopsAtTheEndOfTheFile) {
  std::string path = WriteFrames("two.wav", {11, 22});
  for (bool loop : {false, true}) {
    std::unique_ptr<WavFrameSource> source;
    std::string error;
    ASSERT_EQ(WavFrameSource::Open(path, loop, &source, &error), 0) << error;
    std::array<int16_t, device_link::kFrameSamples> pcm;
    std::vector<int16_t> firsts;
    // Five reads of a two-frame file pass its end twice when looping; without looping the third
    // read returns 0.
    for (int i = 0; i < 5; ++i) {
      int rc = source->NextFrame(pcm.data());
      if (rc != 1) {
        EXPECT_EQ(rc, 0);
        break;
      }
      firsts.push_back(pcm[0]);
    }
    EXPECT_EQ(firsts,
              loop ? std::vector<int16_t>({11, 22, 11, 22, 11}) : std::vector<int16_t>({11, 22}));
  }
  std::remove(path.c_str());
}

TEST(WavFrameSource, AnEmptyFileCannotLoop) {
  std::string path = WriteFrames("empty.wav", {});
  std::unique_ptr<WavFrameSource> source;
  std::string error;
  EXPECT_EQ(WavFrameSource::Open(path, true, &source, &error), -1);
  EXPECT_NE(error.find("holds no audio to loop"), std::string::npos) << error;
  // The same empty file opens when it need not loop.
  EXPECT_EQ(WavFrameSource::Open(path, false, &source, &error), 0);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace peergate
