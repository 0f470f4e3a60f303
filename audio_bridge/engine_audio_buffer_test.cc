#include "audio_bridge/engine_audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "audio_bridge/testing/fake_audio_transport.h"
#include "device_link/link_format.h"

namespace webrtc {
namespace {

using MonoFrame = std::array<int16_t, EngineAudioBuffer::kFrames>;

// The engine is mono both ways, as the link is: it is asked for one channel
// of playout, which comes through sample for sample, and it is handed the
// link's samples as one channel of recording.
TEST(EngineAudioBufferTest, PassesOneChannelEachWayUnchanged) {
  FakeAudioTransport transport;
  std::unique_ptr<TaskQueueFactory> task_queues = CreateDefaultTaskQueueFactory();
  AudioDeviceBuffer buffer(task_queues.get());
  buffer.RegisterAudioCallback(&transport);
  EngineAudioBuffer engine;
  engine.Attach(&buffer);
  engine.InitPlayoutFormat();
  engine.InitRecordingFormat();

  MonoFrame mono;
  transport.SetPlayoutTone(1000);
  for (uint64_t n = 0; n < 2; ++n) {
    engine.PullPlayout(mono.data());
    for (size_t i = 0; i < mono.size(); ++i) {
      ASSERT_EQ(mono[i], FakeAudioTransport::ToneSample(1000, n * mono.size() + i,
                                                        device_link::kSampleRateHz))
          << "frame " << n << ", sample " << i;
    }
  }
  const auto requests = transport.PlayoutRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].channels, 1u);
  EXPECT_EQ(requests[0].frames, EngineAudioBuffer::kFrames);

  for (size_t i = 0; i < mono.size(); ++i) {
    mono[i] = static_cast<int16_t>(i * 7 - 1000);
  }
  engine.DeliverRecording(mono.data());
  const auto recorded = transport.RecordedFrames();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].channels, 1u);
  EXPECT_EQ(recorded[0].frames, EngineAudioBuffer::kFrames);
  EXPECT_EQ(recorded[0].samples, std::vector<int16_t>(mono.begin(), mono.end()));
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
