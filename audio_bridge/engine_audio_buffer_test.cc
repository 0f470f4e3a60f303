/*
 * Runs the adapter between a real AudioDeviceBuffer and a fake transport standing in for the
 * engine, then once with no buffer at all. The transport supplies different tones per channel for
 * playout and keeps what capture delivers, so both directions can be checked sample by sample.
 */
#include "audio_bridge/engine_audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "api/task_queue/default_task_queue_factory.h"
#include "audio_bridge/testing/fake_audio_transport.h"

namespace webrtc {
namespace {

using MonoFrame = std::array<int16_t, EngineAudioBuffer::kFrames>;

// The engine's stereo meets the link's mono here: playout keeps the left
// channel, capture fills both.
TEST(EngineAudioBufferTest, SendsTheLeftChannelAndDeliversToBoth) {
  FakeAudioTransport transport;
  std::unique_ptr<TaskQueueFactory> task_queues = CreateDefaultTaskQueueFactory();
  AudioDeviceBuffer buffer(task_queues.get());
  buffer.RegisterAudioCallback(&transport);
  EngineAudioBuffer engine;
  engine.Attach(&buffer);
  engine.InitPlayoutFormat();
  engine.InitRecordingFormat();

  MonoFrame mono;
  // With the tone only on the right, an all-zero result shows that nothing of that channel is
  // mixed in; the swapped tones below show that the left one does arrive.
  transport.SetPlayoutTones(0, 1000);
  engine.PullPlayout(mono.data());
  EXPECT_TRUE(std::all_of(mono.begin(), mono.end(), [](int16_t s) { return s == 0; }));
  transport.SetPlayoutTones(1000, 0);
  engine.PullPlayout(mono.data());
  EXPECT_FALSE(std::all_of(mono.begin(), mono.end(), [](int16_t s) { return s == 0; }));

  for (size_t i = 0; i < mono.size(); ++i) {
    // A ramp from -1000 to 2353 in steps of 7: no two samples are equal, so a shifted or repeated
    // one would show.
    mono[i] = static_cast<int16_t>(i * 7 - 1000);
  }
  engine.DeliverRecording(mono.data());
  const auto recorded = transport.RecordedFrames();
  // One delivery must reach the engine as exactly one frame, neither held back nor split.
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].channels, EngineAudioBuffer::kChannels);
  for (size_t i = 0; i < mono.size(); ++i) {
    EXPECT_EQ(recorded[0].samples[2 * i], mono[i]) << i;
    EXPECT_EQ(recorded[0].samples[2 * i + 1], mono[i]) << i;
  }
  buffer.RegisterAudioCallback(nullptr);
}

// With nothing attached a side gets silence and delivers nowhere; null
// frames are refused. None of it may crash a worker thread.
TEST(EngineAudioBufferTest, WithoutABufferPullsSilenceAndDeliversNothing) {
  EngineAudioBuffer engine;
  EXPECT_FALSE(engine.attached());
  engine.InitPlayoutFormat();
  EXPECT_TRUE(engine.playout_initialized());
  // The sides are tracked apart: initialising playout leaves recording untouched.
  EXPECT_FALSE(engine.recording_initialized());
  MonoFrame mono;
  // Filled with a nonzero value so that the zeros checked below can only have been written by
  // PullPlayout.
  mono.fill(123);
  engine.PullPlayout(mono.data());
  EXPECT_TRUE(std::all_of(mono.begin(), mono.end(), [](int16_t s) { return s == 0; }));
  engine.DeliverRecording(mono.data());
  engine.PullPlayout(nullptr);
  engine.DeliverRecording(nullptr);
}

}  // namespace
}  // namespace webrtc
