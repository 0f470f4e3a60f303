// bare_call: the floor of a call's work, N calls in one single-threaded
// epoll loop (bench/bare_call.py runs it with its peer and measures it).
//
//   bare_call [--calls 1] [--call-ip A] [--peer-ip B] [--base-port 40000]
//             [--srtp aes-cm|aes-gcm|none] [--opus-application voip|lowdelay]
//             [--opus-complexity 9] [--opus-ptime 10|20]
//             [--play-clock timer|device] [--seconds 0]
//
// Prints "ready" once its sockets are bound, and its counters as one JSON
// line when it ends (after --seconds, or on SIGINT or SIGTERM).
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bare_call/bare_call.h"
#include "bench/bare_call/call_plan.h"
#include "bench/bare_call/command_line.h"
#include "bench/bare_call/counter_line.h"
#include "bench/bare_call/event_loop.h"
#include "bench/bare_call/frame_timer.h"

namespace {

using bare_call::BareCall;
using bare_call::BareCallSettings;
using bare_call::CommandLine;

// Text values are judged together here under one message, while Integer prints its own error, so
// the --opus-complexity and --opus-ptime branch returns without printing.
int ReadSettings(const CommandLine& command_line, BareCallSettings* settings) {
  const std::string play_clock = command_line.Text("play-clock", "timer");
  if (bare_call::ParseSrtpSuite(command_line.Text("srtp", "aes-cm"), &settings->srtp) != 0 ||
      bare_call::ParseOpusApplication(command_line.Text("opus-application", "voip"),
                                      &settings->opus.application) != 0 ||
      (play_clock != "timer" && play_clock != "device")) {
    std::fprintf(stderr, "bare_call: bad --srtp, --opus-application or --play-clock\n");
    return -1;
  }
  settings->play_on_device_arrival = play_clock == "device";
  if (command_line.Integer("opus-complexity", 9, 0, 10, &settings->opus.complexity) != 0 ||
      command_line.Integer("opus-ptime", 10, 10, 20, &settings->opus.frame_ms) != 0) {
    return -1;
  }
  // Integer only bounds the value to 10..20, so 15 gets through it and is stopped here.
  if (settings->opus.frame_ms != 10 && settings->opus.frame_ms != 20) {
    std::fprintf(stderr, "bare_call: --opus-ptime is 10 or 20\n");
    return -1;
  }
  return 0;
}

}  // namespace

// Exits with 2 when the command line is bad, 1 when a socket, timer or epoll setup fails, and 0
// once the loop has ended and the counters are printed.
int main(int argc, char** argv) {
  // Parse refuses a flag that is not in this list, so a flag looked up in ReadSettings or below
  // must also be named here.
  std::vector<std::string> flags = bare_call::kCallPlanFlags;
  flags.insert(flags.end(), {"srtp", "opus-application", "opus-complexity", "opus-ptime",
                             "play-clock", "seconds"});
  CommandLine command_line;
  BareCallSettings settings;
  std::vector<bare_call::CallPlan> plans;
  int seconds = 0;
  if (CommandLine::Parse(argc, argv, flags, &command_line) != 0 ||
      ReadSettings(command_line, &settings) != 0 ||
      bare_call::CallPlansFrom(command_line, &plans) != 0 ||
      command_line.Integer("seconds", 0, 0, 86400, &seconds) != 0) {
    return 2;
  }

  std::unique_ptr<bare_call::EventLoop> loop;
  if (bare_call::EventLoop::Create(&loop) != 0) {
    std::perror("bare_call: event loop");
    return 1;
  }
  // Sized once and not resized afterwards. The callbacks below hold raw BareCall pointers and a
  // reference to this vector, so both must stay in place while the loop runs.
  std::vector<std::unique_ptr<BareCall>> calls(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    if (BareCall::Create(plans[i], settings, &calls[i]) != 0) {
      return 1;
    }
    BareCall* call = calls[i].get();
    if (loop->Watch(call->browser_fd(), [call] { call->OnBrowserReadable(); }) != 0 ||
        loop->Watch(call->device_fd(), [call] { call->OnDeviceReadable(); }) != 0) {
      std::perror("bare_call: epoll");
      return 1;
    }
  }
  // One timer serves every call's sends to its device.
  std::unique_ptr<bare_call::FrameTimer> play_timer;
  // With --play-clock device no timer exists and PlayFrame is not driven from here.
  if (!settings.play_on_device_arrival) {
    if (bare_call::FrameTimer::Start(device_link::kFramePeriodUs, 0, &play_timer) != 0) {
      std::perror("bare_call: timer");
      return 1;
    }
    bare_call::FrameTimer* timer = play_timer.get();
    const int watched = loop->Watch(timer->fd(), [timer, &calls] {
      // A late wake-up is made good: if 3 expirations are reported, 3 rounds run and each call
      // plays one frame per round. The number of frames sent so follows the clock, not the number
      // of wake-ups.
      for (uint64_t frames = timer->TakeExpirations(); frames > 0; --frames) {
        for (const std::unique_ptr<BareCall>& call : calls) {
          call->PlayFrame();
        }
      }
    });
    if (watched != 0) {
      std::perror("bare_call: epoll");
      return 1;
    }
  }
  // Comes after each socket is bound and watched, so a process waiting for this word can start
  // sending. The flush matters because stdout is block-buffered when it is a pipe, and the word
  // would otherwise sit in the buffer.
  std::printf("ready\n");
  std::fflush(stdout);

  const double ran = loop->Run(seconds);
  // Sums the counters index by index over the calls; the indices must keep matching
  // kBareCallCounterNames, which labels them in the output.
  bare_call::BareCallCounters total = {};
  for (const std::unique_ptr<BareCall>& call : calls) {
    for (int i = 0; i < bare_call::kBareCallCounterCount; ++i) {
      total[i] += call->counters()[i];
    }
  }
  bare_call::PrintCounterLine(calls.size(), ran, bare_call::kBareCallCounterNames, total.data(),
                              total.size());
  return 0;
}
