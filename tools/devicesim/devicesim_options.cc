#include "tools/devicesim/devicesim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace peergate {

const char kDevicesimUsage[] =
    "usage: devicesim --gateway IPV4:PORT [options]\n"
    "\n"
    "Plays the IP audio device's side of a gateway's audio link: every 10 ms it\n"
    "sends one 48-byte datagram (0A 06 06 01, 12 zero bytes, a 32-byte CELT 0.8.1\n"
    "frame) to the gateway, and it decodes the datagrams the gateway sends.\n"
    "\n"
    "  --gateway IPV4:PORT  the gateway's address and the call's audio port\n"
    "  --bind IPV4          local address to bind (default 0.0.0.0)\n"
    "  --port PORT          local port to bind (default: the gateway's port; the\n"
    "                       gateway sends to the device on the audio port)\n"
    "  --tone HZ            send a sine tone of HZ hertz\n"
    "  --level DBFS         the tone's peak level, 0 or below (default -12)\n"
    "  --wav FILE           send a 48 kHz mono WAV (or .raw/.s16 s16) file; ends\n"
    "                       at the end of the file unless --loop is given\n"
    "  --loop               start the file again at its end\n"
    "  --echo               send back each frame received from the gateway, so a\n"
    "                       caller hears the whole round trip\n"
    "  --echo-delay SECONDS send each echoed frame this much later (0 to 10,\n"
    "                       default 0); a gateway's echo canceller removes an\n"
    "                       echo that comes straight back, not one this late\n"
    "  --record FILE        write what the gateway sends, decoded, to a WAV file\n"
    "  --stats              print one line per second: datagrams received, bad\n"
    "                       (wrong size or undecodable), dropped (not from the\n"
    "                       gateway's address) and sent\n"
    "  --duration SECONDS   stop after this long\n"
    "  --share-host         the gateway runs on this machine: it holds the audio\n"
    "                       port on every address, so receive its datagrams by\n"
    "                       capturing them on the loopback interface instead of\n"
    "                       binding the port; sends from --bind (a 127.x.x.x\n"
    "                       address, the call's device address, not 127.0.0.1\n"
    "                       when the gateway is there). Needs root (CAP_NET_RAW)\n"
    "  --help               this text\n"
    "  --version            the version, alone on the command line\n"
    "\n"
    "Without --tone, --wav or --echo it sends silence. Only 48-byte datagrams from\n"
    "the gateway's address are accepted. SIGINT or SIGTERM stop it cleanly (the\n"
    "recording stays a valid WAV). Exit status: 0 done, 1 runtime error, 2 usage.\n";

namespace {

int ParseNumber(const std::string& option, const std::string& text, double* value,
                std::string* error) {
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed)) {
    *error = option + " needs a number, not '" + text + "'";
    return -1;
  }
  *value = parsed;
  return 0;
}

int SetMode(SendMode mode, DevicesimOptions* options, std::string* error) {
  if (options->mode != SendMode::kSilence && options->mode != mode) {
    *error = "choose one of --tone, --wav and --echo";
    return -1;
  }
  options->mode = mode;
  return 0;
}

int Validate(const DevicesimOptions& o, bool have_gateway, bool have_level, std::string* error) {
  if (!have_gateway) {
    *error = "--gateway IPV4:PORT is required";
    return -1;
  }
  if (o.mode == SendMode::kTone && !(o.tone_hz > 0 && o.tone_hz < 24000)) {
    *error = "--tone must be above 0 and below 24000 Hz";
    return -1;
  }
  if (have_level && o.mode != SendMode::kTone) {
    *error = "--level applies to --tone only";
    return -1;
  }
  if (o.tone_dbfs > 0) {
    *error = "--level is a peak level in dBFS: 0 or below";
    return -1;
  }
  if (o.loop && o.mode != SendMode::kWav) {
    *error = "--loop applies to --wav only";
    return -1;
  }
  if (o.share_host && !IsLoopbackAddress(o.local.address)) {
    *error = "--share-host needs --bind with the device's 127.x.x.x address";
    return -1;
  }
  if (o.share_host && o.local.address.s_addr == o.gateway.address.s_addr) {
    *error = "--share-host needs a device address (--bind) other than the gateway's";
    return -1;
  }
  if (o.echo_delay_s != 0 && o.mode != SendMode::kEcho) {
    *error = "--echo-delay applies to --echo only";
    return -1;
  }
  if (!(o.echo_delay_s >= 0 && o.echo_delay_s <= 10)) {
    *error = "--echo-delay must be 0 to 10 seconds";
    return -1;
  }
  if (o.duration_s < 0) {
    *error = "--duration cannot be negative";
    return -1;
  }
  return 0;
}

}  // namespace

int ParseDevicesimOptions(const std::vector<std::string>& args, DevicesimOptions* options,
                          std::string* error) {
  if (options == nullptr || error == nullptr) return -1;
  DevicesimOptions o;
  o.local.address.s_addr = htonl(INADDR_ANY);
  bool have_gateway = false, have_port = false, have_level = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto value = [&](std::string* out) {
      if (inline_value) {
        *out = *inline_value;
      } else if (i + 1 < args.size()) {
        *out = args[++i];
      } else {
        *error = name + " needs a value";
        return -1;
      }
      return 0;
    };
    auto flag = [&](bool* out) {
      if (inline_value) {
        *error = name + " takes no value";
        return -1;
      }
      *out = true;
      return 0;
    };
    std::string text;
    bool failed;
    if (name == "--help" || name == "-h") {
      failed = flag(&o.help) != 0;
    } else if (name == "--gateway") {
      failed = value(&text) != 0 || ParseIpv4Endpoint(text, &o.gateway, error) != 0;
      have_gateway = !failed;
    } else if (name == "--bind") {
      failed = value(&text) != 0 || ParseIpv4Address(text, &o.local.address, error) != 0;
    } else if (name == "--port") {
      failed = value(&text) != 0 || ParseUdpPort(text, &o.local.port, error) != 0;
      have_port = !failed;
    } else if (name == "--tone") {
      failed = value(&text) != 0 || ParseNumber(name, text, &o.tone_hz, error) != 0 ||
               SetMode(SendMode::kTone, &o, error) != 0;
    } else if (name == "--level") {
      failed = value(&text) != 0 || ParseNumber(name, text, &o.tone_dbfs, error) != 0;
      have_level = true;
    } else if (name == "--wav") {
      failed = value(&o.wav_path) != 0 || SetMode(SendMode::kWav, &o, error) != 0;
    } else if (name == "--loop") {
      failed = flag(&o.loop) != 0;
    } else if (name == "--echo") {
      bool echo = false;
      failed = flag(&echo) != 0 || SetMode(SendMode::kEcho, &o, error) != 0;
    } else if (name == "--echo-delay") {
      failed = value(&text) != 0 || ParseNumber(name, text, &o.echo_delay_s, error) != 0;
    } else if (name == "--record") {
      failed = value(&o.record_path) != 0;
    } else if (name == "--stats") {
      failed = flag(&o.stats) != 0;
    } else if (name == "--share-host") {
      failed = flag(&o.share_host) != 0;
    } else if (name == "--duration") {
      failed = value(&text) != 0 || ParseNumber(name, text, &o.duration_s, error) != 0;
    } else {
      *error = "unknown option '" + name + "'";
      failed = true;
    }
    if (failed) return -1;
  }
  if (o.help) {
    *options = o;
    return 0;
  }
  if (Validate(o, have_gateway, have_level, error) != 0) return -1;
  if (!have_port) o.local.port = o.gateway.port;
  *options = o;
  return 0;
}

}  // namespace peergate
