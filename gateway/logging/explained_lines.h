#ifndef GATEWAY_LOGGING_EXPLAINED_LINES_H_
#define GATEWAY_LOGGING_EXPLAINED_LINES_H_

#include <string_view>

namespace peergate {

// Lines of the media library's whose cause lies in the gateway's settings,
// which the library cannot name.
enum class ExplainedLine {
  kNone,
  // The TURN server refused the gateway's credentials after its challenge
  // (its 401 to the second allocate request).
  kTurnCredentialsRefused,
};

// Which one a line of the library's is, by the file that writes it and its
// text.
ExplainedLine ExplainedLineOf(std::string_view file, std::string_view message);

// The gateway's own words for `line`: the cause and the setting to check.
const char* ExplanationOf(ExplainedLine line);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_EXPLAINED_LINES_H_
