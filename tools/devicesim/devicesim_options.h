// The command line of devicesim.
#ifndef TOOLS_DEVICESIM_DEVICESIM_OPTIONS_H_
#define TOOLS_DEVICESIM_DEVICESIM_OPTIONS_H_

#include <netinet/in.h>

#include <string>
#include <vector>

#include "tools/devicesim/ipv4_endpoint.h"
#include "tools/devicesim/link_impairment.h"

namespace peergate {

enum class SendMode { kSilence, kTone, kWav, kEcho };

struct DevicesimOptions {
  Ipv4Endpoint gateway;  // where datagrams go and the only sender accepted
  Ipv4Endpoint local;    // bound; the port defaults to the gateway's port
  SendMode mode = SendMode::kSilence;
  double tone_hz = 1000;
  double tone_dbfs = -12;
  std::string wav_path;
  bool loop = false;
  double echo_delay_s = 0;  // how long --echo holds each frame
  std::string record_path;
  bool stats = false;
  bool share_host = false;  // capture on loopback instead of binding the port
  double duration_s = 0;    // 0: until a signal (or the end of the WAV)
  LinkImpairmentSettings impairment;
  double drift_ppm = 0;  // positive: the 10 ms clock runs fast
  bool help = false;
};

extern const char kDevicesimUsage[];

// args excludes the program name. Returns 0, or -1 with a message in *error.
int ParseDevicesimOptions(const std::vector<std::string>& args, DevicesimOptions* options,
                          std::string* error);

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_DEVICESIM_OPTIONS_H_
