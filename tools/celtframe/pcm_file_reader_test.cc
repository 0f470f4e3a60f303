/*
 * Writes small sound files to the test's temporary directory and reads them back through
 * PcmFileReader. The samples are a rising ramp, so a value shows which position in the file it
 * came from, and one shared helper checks the frames for both WAV and raw input. The remaining
 * tests check that Open refuses unsuitable files with a message that says why.
 */
#include "tools/celtframe/pcm_file_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <vector>

#include "device_link/link_format.h"

namespace peergate {
namespace {

// The process id keeps test processes that run at the same time from using each other's files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "pcm_reader_" + std::to_string(::getpid()) + "_" + name;
}

// sf_write_short counts single samples, not frames, so pcm.size() must be a multiple of channels:
// 960 values make 480 stereo frames.
void WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& pcm) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(file);
}

// Sample i holds i + 1, so no sample is zero and padding cannot be mistaken for audio. n must stay
// within 32767 to fit int16_t.
std::vector<int16_t> Ramp(int n) {
  std::vector<int16_t> pcm(n);
  std::iota(pcm.begin(), pcm.end(), 1);
  return pcm;
}

// 1000 samples are two whole frames and 40 samples padded with silence.
void ExpectFramesOfRamp(PcmFileReader& reader) {
  std::array<int16_t, device_link::kFrameSamples> frame;
  ASSERT_EQ(reader.ReadFrame(frame.data()), device_link::kFrameSamples);
  EXPECT_EQ(frame[0], 1);
  ASSERT_EQ(reader.ReadFrame(frame.data()), device_link::kFrameSamples);
  // The second frame starts at index 480, which holds 481.
  EXPECT_EQ(frame[0], 481);
  ASSERT_EQ(reader.ReadFrame(frame.data()), 40);
  EXPECT_EQ(frame[39], 1000);
  EXPECT_EQ(frame[40], 0);
  EXPECT_EQ(frame[device_link::kFrameSamples - 1], 0);
  EXPECT_EQ(reader.ReadFrame(frame.data()), 0);
}

TEST(PcmFileReader, ReadsWavInFramesPadsTheLastAndRewinds) {
  const std::string path = TempPath("ramp.wav");
  WriteWav(path, device_link::kSampleRateHz, 1, Ramp(1000));
  std::unique_ptr<PcmFileReader> reader;
  std::string error;
  ASSERT_EQ(PcmFileReader::Open(path, PcmContainer::kWithHeader, &reader, &error), 0) << error;
  EXPECT_EQ(reader->samples(), 1000);
  ExpectFramesOfRamp(*reader);
  ASSERT_EQ(reader->Rewind(), 0);
  // The first pass ran to the end of the file, so this one succeeds only if Rewind really went
  // back to the start.
  ExpectFramesOfRamp(*reader);
  std::remove(path.c_str());
}

TEST(PcmFileReader, ReadsRawHostOrderSamples) {
  const std::string path = TempPath("ramp.raw");
  std::vector<int16_t> pcm = Ramp(1000);
  // The temporary stream closes at the end of this statement, so the data is in the file before
  // Open reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), pcm.size() * sizeof(int16_t));
  std::unique_ptr<PcmFileReader> reader;
  std::string error;
  ASSERT_EQ(PcmFileReader::Open(path, PcmContainer::kRaw, &reader, &error), 0) << error;
  ExpectFramesOfRamp(*reader);
  std::remove(path.c_str());
}

TEST(PcmFileReader, RefusesWhatTheLinkCannotCarry) {
  const struct {
    const char* name;
    int rate;
    int channels;
    const char* message;
  } cases[] = {
      {"44k.wav", 44100, 1,
       "holds 1 channel(s) at 44100 Hz; the device link needs mono at 48000 Hz"},
      {"stereo.wav", device_link::kSampleRateHz, 2, "holds 2 channel(s) at 48000 Hz"},
  };
  for (const auto& c : cases) {
    const std::string path = TempPath(c.name);
    WriteWav(path, c.rate, c.channels, Ramp(960));
    std::unique_ptr<PcmFileReader> reader;
    std::string error;
    EXPECT_EQ(PcmFileReader::Open(path, PcmContainer::kWithHeader, &reader, &error), -1);
    EXPECT_EQ(reader, nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    std::remove(path.c_str());
  }
}

TEST(PcmFileReader, MissingOrUnreadableFileNamesTheFile) {
  const std::string garbage = TempPath("garbage.wav");
  std::ofstream(garbage) << "not a sound file";
  // One path does not exist, the other exists but has no header libsndfile knows; both fail in
  // sf_open and give the same kind of message.
  for (const std::string& path : {TempPath("missing.wav"), garbage}) {
    std::unique_ptr<PcmFileReader> reader;
    std::string error;
    EXPECT_EQ(PcmFileReader::Open(path, PcmContainer::kWithHeader, &reader, &error), -1);
    EXPECT_NE(error.find("cannot read '" + path + "'"), std::string::npos) << error;
  }
  std::remove(garbage.c_str());
}

}  // namespace
}  // namespace peergate
