// The three jobs of the celtframe program. Each returns the program's exit
// status and writes its own error messages, so main only picks one.
#ifndef TOOLS_CELTFRAME_CELTFRAME_COMMANDS_H_
#define TOOLS_CELTFRAME_CELTFRAME_COMMANDS_H_

#include <ostream>
#include <string>

namespace peergate {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// PCM (WAV, or raw by its name) in, concatenated 32-byte frames out.
int EncodeCommand(const std::string& pcm_path, const std::string& frames_path, std::ostream& err);
// Concatenated frames in, PCM (WAV, or raw by its name) out. A frame that
// does not decode is reported and written as 10 ms of silence, so the rest
// of the stream keeps its timing; the exit status is then kExitFailure.
int DecodeCommand(const std::string& frames_path, const std::string& pcm_path, std::ostream& err);
// One line of side information per frame on out.
int InfoCommand(const std::string& frames_path, std::ostream& out, std::ostream& err);

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_CELTFRAME_COMMANDS_H_
