// bare_call_peer: the browsers and devices of N bare calls, in one process.
//
//   bare_call_peer --speech FILE.s16 [--device-frames FILE.bit]
//                  [--calls 1] [--call-ip A] [--peer-ip B] [--base-port 40000]
//                  [--srtp aes-cm|aes-gcm|none] [--browser-ptime 20]
//                  [--browser-remotes IP:PORT,...] [--seconds 0]
//
// --speech: 48 kHz mono 16-bit samples, Opus-coded once at start-up as a
// browser codes its microphone (VOIP, complexity 9, 32 kbit/s VBR, in-band
// FEC) and sent in turn, one packet every --browser-ptime ms. Without
// --device-frames the peer has no device side (a plain RTP participant of
// another program, whose ports --browser-remotes names, one per call).
// Prints "ready" once its sockets are bound and its counters as one JSON
// line when it ends.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bare_call/bare_call_peer.h"
#include "bench/bare_call/call_plan.h"
#include "bench/bare_call/command_line.h"
#include "bench/bare_call/counter_line.h"
#include "bench/bare_call/event_loop.h"
#include "bench/bare_call/frame_timer.h"
#include "bench/bare_call/opus_voice.h"

namespace {

using bare_call::BareCallPeer;
using bare_call::PeerMedia;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(stream), {});
}

int CodeSpeech(const std::string& path, int ptime_ms, PeerMedia* media) {
  const std::vector<char> bytes = FileBytes(path);
  bare_call::OpusVoiceSettings settings;
  settings.frame_ms = ptime_ms;
  bare_call::OpusEncoderPointer encoder;
  media->packet_samples = ptime_ms * bare_call::kOpusSampleRateHz / 1000;
  const size_t packet_bytes = media->packet_samples * sizeof(int16_t);
  if (bytes.size() < packet_bytes || bare_call::CreateVoiceEncoder(settings, &encoder) != OPUS_OK) {
    std::fprintf(stderr, "bare_call_peer: no speech in %s, or no encoder\n", path.c_str());
    return -1;
  }
  for (size_t offset = 0; offset + packet_bytes <= bytes.size(); offset += packet_bytes) {
    std::vector<int16_t> pcm(media->packet_samples);
    std::memcpy(pcm.data(), bytes.data() + offset, packet_bytes);
    std::vector<uint8_t> packet(bare_call::kOpusMaxPacketBytes);
    const int coded = opus_encode(encoder.get(), pcm.data(), media->packet_samples, packet.data(),
                                  static_cast<int>(packet.size()));
    if (coded < 0) {
      return -1;
    }
    packet.resize(coded);
    media->opus_packets.push_back(std::move(packet));
  }
  return 0;
}

int ReadDeviceFrames(const std::string& path, PeerMedia* media) {
  const std::vector<char> bytes = FileBytes(path);
  if (bytes.empty() || bytes.size() % device_link::kCeltFrameBytes != 0) {
    std::fprintf(stderr, "bare_call_peer: %s is not a whole number of frames\n", path.c_str());
    return -1;
  }
  media->device_frames.resize(bytes.size() / device_link::kCeltFrameBytes);
  std::memcpy(media->device_frames.data(), bytes.data(), bytes.size());
  return 0;
}

// The browser sides' destinations: the plans' call sides, or the list given.
int BrowserRemotes(const std::string& list, const std::vector<bare_call::CallPlan>& plans,
                   std::vector<sockaddr_in>* remotes) {
  for (const bare_call::CallPlan& plan : plans) {
    remotes->push_back(plan.call_browser_side);
  }
  if (list.empty()) {
    return 0;
  }
  std::stringstream items(list);
  std::string item;
  for (size_t index = 0; std::getline(items, item, ','); ++index) {
    if (index >= remotes->size() || bare_call::ParseAddress(item, &(*remotes)[index]) != 0) {
      std::fprintf(stderr, "bare_call_peer: --browser-remotes needs one IP:PORT per call\n");
      return -1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> flags = bare_call::kCallPlanFlags;
  flags.insert(flags.end(),
               {"speech", "device-frames", "srtp", "browser-ptime", "browser-remotes", "seconds"});
  bare_call::CommandLine command_line;
  std::vector<bare_call::CallPlan> plans;
  std::vector<sockaddr_in> remotes;
  bare_call::SrtpSuite srtp = bare_call::SrtpSuite::kNone;
  PeerMedia media;
  int ptime_ms = 0;
  int seconds = 0;
  if (bare_call::CommandLine::Parse(argc, argv, flags, &command_line) != 0 ||
      bare_call::CallPlansFrom(command_line, &plans) != 0 ||
      command_line.Integer("browser-ptime", 20, 10, 60, &ptime_ms) != 0 ||
      command_line.Integer("seconds", 0, 0, 86400, &seconds) != 0 ||
      BrowserRemotes(command_line.Text("browser-remotes", ""), plans, &remotes) != 0) {
    return 2;
  }
  if (bare_call::ParseSrtpSuite(command_line.Text("srtp", "aes-cm"), &srtp) != 0 ||
      ptime_ms % device_link::kFramePeriodMs != 0) {
    std::fprintf(stderr, "bare_call_peer: bad --srtp, or --browser-ptime not 10 ms steps\n");
    return 2;
  }
  const std::string device_frames = command_line.Text("device-frames", "");
  if (CodeSpeech(command_line.Text("speech", ""), ptime_ms, &media) != 0 ||
      (!device_frames.empty() && ReadDeviceFrames(device_frames, &media) != 0)) {
    return 2;
  }

  std::unique_ptr<bare_call::EventLoop> loop;
  if (bare_call::EventLoop::Create(&loop) != 0) {
    std::perror("bare_call_peer: event loop");
    return 1;
  }
  // Each call on a schedule of its own, the calls' phases spread over the
  // period as independent devices and browsers would be, so that the other
  // end never gets every call's packets at once.
  const int frames_per_packet = ptime_ms / device_link::kFramePeriodMs;
  std::vector<std::unique_ptr<BareCallPeer>> peers(plans.size());
  std::vector<std::unique_ptr<bare_call::FrameTimer>> timers(plans.size());
  std::vector<uint64_t> frames(plans.size(), 0);
  for (size_t i = 0; i < plans.size(); ++i) {
    const int64_t phase_us =
        device_link::kFramePeriodUs * static_cast<int64_t>(i) / static_cast<int64_t>(plans.size());
    if (BareCallPeer::Create(plans[i], srtp, remotes[i], &media, &peers[i]) != 0 ||
        bare_call::FrameTimer::Start(device_link::kFramePeriodUs, phase_us, &timers[i]) != 0) {
      return 1;
    }
    BareCallPeer* peer = peers[i].get();
    bare_call::FrameTimer* timer = timers[i].get();
    uint64_t* frame = &frames[i];
    const bool watched =
        loop->Watch(peer->browser_fd(), [peer] { peer->OnBrowserReadable(); }) == 0 &&
        (peer->device_fd() < 0 ||
         loop->Watch(peer->device_fd(), [peer] { peer->OnDeviceReadable(); }) == 0) &&
        loop->Watch(timer->fd(), [peer, timer, frame, frames_per_packet] {
          for (uint64_t due = timer->TakeExpirations(); due > 0; --due, ++*frame) {
            peer->SendDeviceDatagram();
            if (*frame % frames_per_packet == 0) {
              peer->SendBrowserPacket();
            }
          }
        }) == 0;
    if (!watched) {
      std::perror("bare_call_peer: epoll");
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);

  const double ran = loop->Run(seconds);
  bare_call::PeerCounters total = {};
  for (const std::unique_ptr<BareCallPeer>& peer : peers) {
    for (int i = 0; i < bare_call::kPeerCounterCount; ++i) {
      total[i] += peer->counters()[i];
    }
  }
  bare_call::PrintCounterLine(peers.size(), ran, bare_call::kPeerCounterNames, total.data(),
                              total.size());
  return 0;
}
