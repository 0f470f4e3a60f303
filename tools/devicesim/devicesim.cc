// devicesim: a stand-in for the IP audio device on a gateway's audio link.
#include <signal.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/devicesim/device_simulator.h"
#include "tools/devicesim/devicesim_options.h"
#include "version/version.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) {
  stop_requested = 1;
}

const char* DescribeMode(const peergate::DevicesimOptions& o) {
  switch (o.mode) {
    case peergate::SendMode::kTone:
      return "a tone";
    case peergate::SendMode::kWav:
      return "a WAV file";
    case peergate::SendMode::kEcho:
      return "back what it receives";
    case peergate::SendMode::kSilence:
      break;
  }
  return "silence";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "devicesim " << peergate::kVersion << "\n";
    return kExitOk;
  }
  peergate::DevicesimOptions options;
  std::string error;
  if (peergate::ParseDevicesimOptions(std::vector<std::string>(argv + 1, argv + argc), &options,
                                      &error) != 0) {
    std::cerr << "devicesim: " << error << "\n(devicesim --help explains the options)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << peergate::kDevicesimUsage;
    return kExitOk;
  }

  // The stop signals stay blocked except inside the simulator's wait, so one
  // that arrives while a frame is being sent is seen at the next wait
  // instead of being lost between the check and the wait.
  sigset_t stop_signals, wait_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The default 50 us timer slack would be added to every 10 ms wait.
  prctl(PR_SET_TIMERSLACK, 1000UL);

  std::unique_ptr<peergate::DeviceSimulator> simulator;
  if (peergate::DeviceSimulator::Create(options, &simulator, &error) != 0) {
    std::cerr << "devicesim: " << error << "\n";
    return kExitFailure;
  }
  std::cerr << "devicesim: sending " << DescribeMode(options) << " to "
            << peergate::FormatIpv4Endpoint(options.gateway) << "; receiving on "
            << peergate::FormatIpv4Endpoint(options.local)
            << (options.share_host ? " by capture on loopback" : "") << std::endl;
  int rc = simulator->Run(&stop_requested, &wait_mask, std::cout, &error);
  std::cerr << "devicesim: stopped; in total " << FormatLinkCounters(simulator->totals())
            << std::endl;
  if (rc != 0) {
    std::cerr << "devicesim: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
