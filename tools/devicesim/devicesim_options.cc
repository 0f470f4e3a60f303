/*
 * Turns the command line into one DevicesimOptions value, or into a single message saying what is
 * wrong. ParseDevicesimOptions walks the arguments with an index that it shares with a short-lived
 * OptionReader, which moves the index on when an option takes its value from the next argument.
 * ApplyOption stores each option as it comes, so later ones can change earlier ones, and notes in
 * GivenOptions what the values alone cannot show. Rules that involve several options, and most
 * ranges, wait for Validate after the last argument, so these options may come in any order.
 */
#include "tools/devicesim/devicesim_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace peergate {

// Ranges and defaults in this text repeat those of DevicesimOptions and Validate by hand, so a
// change there needs one here too. The parser below has no --version: main handles it when it is
// the only argument, and together with others it is an unknown option. The header's extern
// declaration gives this const array external linkage, which main needs to print it.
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
    "                       gateway's address), sent, lost and delayed\n"
    "  --duration SECONDS   stop after this long\n"
    "  --loss PERCENT       lose each datagram sent with this chance (0 to 100)\n"
    "  --seed N             the seed of --loss and --jitter (default 1): the same\n"
    "                       seed loses and delays the same datagrams again\n"
    "  --loss-burst N@SECONDS  lose N datagrams in a row from SECONDS after the\n"
    "                       start (may be given more than once)\n"
    "  --jitter MS          delay each datagram sent by a random 0 to MS\n"
    "                       milliseconds (up to 1000), keeping their order\n"
    "  --profile lan|wifi|bad  a link as the capture side's figures judge it:\n"
    "                       lan 1 % lost, single datagrams, 2 ms jitter; wifi 5 %\n"
    "                       in runs of 1 to 3, 15 ms; bad 15 % in runs of 1 to 10,\n"
    "                       30 ms (--loss and --jitter after it change it)\n"
    "  --drift PPM          run the 10 ms send clock fast (positive) or slow\n"
    "                       (negative) by PPM parts per million (up to 1000)\n"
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

// Accepts the text only if strtod consumes all of it, so "10ms" fails at the 'm'. On failure
// *value keeps what it had.
int ParseNumber(const std::string& option, const std::string& text, double* value,
                std::string* error) {
  char* end = nullptr;
  errno = 0;
  double parsed = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then stops at the terminator and would pass as
  // 0. The errno test catches results out of range such as 1e999, and isfinite catches "inf" and
  // "nan", which strtod parses without an error.
  if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed)) {
    *error = option + " needs a number, not '" + text + "'";
    return -1;
  }
  *value = parsed;
  return 0;
}

// kSilence doubles as "nothing chosen yet", since no option selects it. Giving the same mode twice
// is accepted and the later value stands: --tone 440 --tone 880 sends 880 Hz.
int SetMode(SendMode mode, DevicesimOptions* options, std::string* error) {
  if (options->mode != SendMode::kSilence && options->mode != mode) {
    *error = "choose one of --tone, --wav and --echo";
    return -1;
  }
  options->mode = mode;
  return 0;
}

// Reports the first broken rule only, so the order decides which message the user sees. The two
// flags are passed in because the options alone cannot tell a given value from a default.
int Validate(const DevicesimOptions& o, bool have_gateway, bool have_level, std::string* error) {
  if (!have_gateway) {
    *error = "--gateway IPV4:PORT is required";
    return -1;
  }
  // 24000 Hz is half the 48 kHz sample rate, the limit for a tone that samples can represent. The
  // negated range test, here and below, would also refuse a NaN, which a pair of plain "outside"
  // comparisons would let through.
  if (o.mode == SendMode::kTone && !(o.tone_hz > 0 && o.tone_hz < 24000)) {
    *error = "--tone must be above 0 and below 24000 Hz";
    return -1;
  }
  // The level is -12 even when nobody asked for one, so only have_level shows that the option was
  // used.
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
  // An explicit --echo-delay 0 passes in every mode, as it equals the default and changes nothing.
  if (o.echo_delay_s != 0 && o.mode != SendMode::kEcho) {
    *error = "--echo-delay applies to --echo only";
    return -1;
  }
  if (!(o.echo_delay_s >= 0 && o.echo_delay_s <= 10)) {
    *error = "--echo-delay must be 0 to 10 seconds";
    return -1;
  }
  // Zero is allowed and means no time limit.
  if (o.duration_s < 0) {
    *error = "--duration cannot be negative";
    return -1;
  }
  if (!(o.impairment.loss_percent >= 0 && o.impairment.loss_percent <= 100)) {
    *error = "--loss must be 0 to 100 percent";
    return -1;
  }
  if (!(o.impairment.jitter_ms >= 0 && o.impairment.jitter_ms <= 1000)) {
    *error = "--jitter must be 0 to 1000 ms";
    return -1;
  }
  if (!(o.drift_ppm >= -1000 && o.drift_ppm <= 1000)) {
    *error = "--drift must be -1000 to 1000 ppm";
    return -1;
  }
  return 0;
}

// "N@SECONDS": N whole datagrams, from a time of 0 or more.
int ParseLossBurst(const std::string& text, LossBurst* burst, std::string* error) {
  const size_t at = text.find('@');
  char* end = nullptr;
  errno = 0;
  // Without an '@' nothing is converted and end stays null; the test below looks for the missing
  // '@' first.
  const long frames = at == std::string::npos ? 0 : std::strtol(text.c_str(), &end, 10);
  double at_s = -1;
  std::string ignored;
  // The count must end exactly at the '@', so "2.5@1" fails because strtol stops at the point.
  // "@1" does stop there, but yields 0 frames and fails the minimum of 1. ParseNumber's own
  // message goes to ignored, so that every malformed burst gets the same message quoting the whole
  // text.
  if (at == std::string::npos || errno != 0 || end != text.c_str() + at || frames < 1 ||
      ParseNumber("--loss-burst", text.substr(at + 1), &at_s, &ignored) != 0 || at_s < 0) {
    *error = "--loss-burst needs N@SECONDS (N datagrams from SECONDS on), not '" + text + "'";
    return -1;
  }
  // The count is cut to 2^30 before the cast, so a larger long still fits an int: where long has
  // 64 bits, 3000000000@1 becomes 1073741824 frames.
  burst->frames = static_cast<int>(std::min<long>(frames, 1L << 30));
  burst->at_s = at_s;
  return 0;
}

int ParseSeed(const std::string& text, uint64_t* seed, std::string* error) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the value, turning -3 into 18446744073709551613, hence
  // the look at the first character. errno catches numbers above 64 bits.
  if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0') {
    *error = "--seed needs a whole number of 0 or more, not '" + text + "'";
    return -1;
  }
  *seed = parsed;
  return 0;
}

// One option of the command line, its value inline ("--name=value") or
// the next argument.
class OptionReader {
 public:
  // The index must point at an existing argument, and args, index and error must outlive the
  // reader, which keeps references and pointers to them.
  OptionReader(const std::vector<std::string>& args, size_t* index, std::string* error)
      : args_(args), index_(index), error_(error), name_(args[*index]) {
    // The split is at the first '=', so --wav=a=b.wav names the file "a=b.wav". The value has to
    // be copied out before the name is cut short.
    if (size_t eq = name_.find('='); name_.starts_with("--") && eq != std::string::npos) {
      inline_value_ = name_.substr(eq + 1);
      name_.resize(eq);
    }
  }

  const std::string& name() const { return name_; }

  // Taking the next argument advances the caller's index, so the parsing loop does not read the
  // value as an option. That argument is taken whatever it looks like, which lets --level -6 work
  // but also makes --record --stats record to a file called "--stats".
  int Value(std::string* out) {
    if (inline_value_) {
      *out = *inline_value_;
    } else if (*index_ + 1 < args_.size()) {
      *out = args_[++*index_];
    } else {
      *error_ = name_ + " needs a value";
      return -1;
    }
    return 0;
  }

  int Flag(bool* out) {
    if (inline_value_) {
      *error_ = name_ + " takes no value";
      return -1;
    }
    *out = true;
    return 0;
  }

 private:
  const std::vector<std::string>& args_;
  size_t* index_;
  std::string* error_;
  std::string name_;
  // An empty value still counts as present: --record= gives an empty path and leaves the next
  // argument alone.
  std::optional<std::string> inline_value_;
};

// Which of the options that have defaults or depend on each other were given.
struct GivenOptions {
  bool gateway = false;
  bool port = false;
  bool level = false;
};

// Takes one option into `o`; false, with `error` set, when it cannot.
bool ApplyOption(OptionReader& option, DevicesimOptions& o, GivenOptions& given,
                 std::string* error) {
  const std::string& name = option.name();
  std::string text;
  bool failed;
  if (name == "--help" || name == "-h") {
    failed = option.Flag(&o.help) != 0;
  } else if (name == "--gateway") {
    // Here and below, || stops at the first step that fails, so a missing value is reported as
    // such and the empty text is never parsed.
    failed = option.Value(&text) != 0 || ParseIpv4Endpoint(text, &o.gateway, error) != 0;
    given.gateway = !failed;
  } else if (name == "--bind") {
    failed = option.Value(&text) != 0 || ParseIpv4Address(text, &o.local.address, error) != 0;
  } else if (name == "--port") {
    failed = option.Value(&text) != 0 || ParseUdpPort(text, &o.local.port, error) != 0;
    given.port = !failed;
  } else if (name == "--tone") {
    failed = option.Value(&text) != 0 || ParseNumber(name, text, &o.tone_hz, error) != 0 ||
             SetMode(SendMode::kTone, &o, error) != 0;
  } else if (name == "--level") {
    failed = option.Value(&text) != 0 || ParseNumber(name, text, &o.tone_dbfs, error) != 0;
    given.level = true;
  } else if (name == "--wav") {
    failed = option.Value(&o.wav_path) != 0 || SetMode(SendMode::kWav, &o, error) != 0;
  } else if (name == "--loop") {
    failed = option.Flag(&o.loop) != 0;
  } else if (name == "--echo") {
    bool echo = false;
    // Echo is a mode rather than a field of its own, so the flag lands in a local that only serves
    // to refuse --echo=yes.
    failed = option.Flag(&echo) != 0 || SetMode(SendMode::kEcho, &o, error) != 0;
  } else if (name == "--echo-delay") {
    failed = option.Value(&text) != 0 || ParseNumber(name, text, &o.echo_delay_s, error) != 0;
  } else if (name == "--record") {
    failed = option.Value(&o.record_path) != 0;
  } else if (name == "--stats") {
    failed = option.Flag(&o.stats) != 0;
  } else if (name == "--share-host") {
    failed = option.Flag(&o.share_host) != 0;
  } else if (name == "--duration") {
    failed = option.Value(&text) != 0 || ParseNumber(name, text, &o.duration_s, error) != 0;
  } else if (name == "--loss") {
    failed =
        option.Value(&text) != 0 || ParseNumber(name, text, &o.impairment.loss_percent, error) != 0;
  } else if (name == "--seed") {
    failed = option.Value(&text) != 0 || ParseSeed(text, &o.impairment.seed, error) != 0;
  } else if (name == "--loss-burst") {
    LossBurst burst;
    failed = option.Value(&text) != 0 || ParseLossBurst(text, &burst, error) != 0;
    // Bursts add up in the order given, whereas repeating a plain value option replaces the
    // earlier value.
    if (!failed) o.impairment.bursts.push_back(burst);
  } else if (name == "--profile") {
    failed = option.Value(&text) != 0;
    // The profile is written over the settings at this point in the command line, so a --jitter
    // after it wins.
    if (!failed && !SetLinkProfile(text, &o.impairment)) {
      *error = std::string("--profile needs one of ") + kLinkProfileNames + ", not '" + text + "'";
      failed = true;
    }
  } else if (name == "--jitter") {
    failed =
        option.Value(&text) != 0 || ParseNumber(name, text, &o.impairment.jitter_ms, error) != 0;
  } else if (name == "--drift") {
    failed = option.Value(&text) != 0 || ParseNumber(name, text, &o.drift_ppm, error) != 0;
  } else {
    *error = "unknown option '" + name + "'";
    failed = true;
  }
  return !failed;
}

}  // namespace

// Parses into a local copy, so *options is untouched on failure, and on success nothing from an
// earlier parse survives in it.
int ParseDevicesimOptions(const std::vector<std::string>& args, DevicesimOptions* options,
                          std::string* error) {
  if (options == nullptr || error == nullptr) return -1;
  DevicesimOptions o;
  o.local.address.s_addr = htonl(INADDR_ANY);
  GivenOptions given;
  for (size_t i = 0; i < args.size(); ++i) {
    OptionReader option(args, &i, error);
    if (!ApplyOption(option, o, given, error)) return -1;
  }
  // Help skips Validate, so it works without --gateway. The loop has still read every argument,
  // and an unknown option next to --help remains an error.
  if (o.help) {
    *options = o;
    return 0;
  }
  if (Validate(o, given.gateway, given.level, error) != 0) return -1;
  // Done after the loop because --port may come before --gateway.
  if (!given.port) o.local.port = o.gateway.port;
  *options = o;
  return 0;
}

}  // namespace peergate
