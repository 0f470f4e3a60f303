// celtframe: turns 48 kHz mono audio into the 32-byte frames of the device
// link and back, and shows what a frame says about itself.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/celtframe/celtframe_commands.h"
#include "version/version.h"

namespace {

constexpr char kUsage[] =
    "usage: celtframe encode IN.wav OUT.celt\n"
    "       celtframe decode IN.celt OUT.wav\n"
    "       celtframe info IN.celt\n"
    "       celtframe --version\n"
    "\n"
    "Encodes 48 kHz mono 16-bit audio into concatenated 32-byte CELT 0.8.1 frames,\n"
    "10 ms each, with the gateway's settings (complexity 2, prediction 1, constant\n"
    "bit rate), decodes such frames back, or prints each frame's side information.\n"
    "Audio files are WAV (anything libsndfile reads); a name ending in .raw, .s16 or\n"
    ".pcm means headerless 48 kHz mono s16 in host byte order. The last frame of an\n"
    "input that is not a whole number of 10 ms is padded with silence.\n"
    "\n"
    "Exit status: 0 success, 1 a file or frame could not be processed, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help counts only as the sole argument. It goes to stdout with status 0, while the same text
  // after a misuse goes to stderr with status 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return peergate::kExitOk;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "celtframe " << peergate::kVersion << "\n";
    return peergate::kExitOk;
  }
  // Without arguments argv[1] is no string to build from; the fallback matches no command and ends
  // in the usage text.
  const std::string command = argc >= 2 ? argv[1] : "";
  // argc includes the program name, so two paths make 4. A known command with the wrong number of
  // paths, such as "encode in.wav" with argc 3, matches none of these lines and falls through to
  // the usage error.
  if (command == "encode" && argc == 4) return peergate::EncodeCommand(argv[2], argv[3], std::cerr);
  if (command == "decode" && argc == 4) return peergate::DecodeCommand(argv[2], argv[3], std::cerr);
  if (command == "info" && argc == 3) return peergate::InfoCommand(argv[2], std::cout, std::cerr);
  std::cerr << kUsage;
  return peergate::kExitUsage;
}
