/*
 * Matches a log line against a table to get an enum value, which a second function turns into
 * text.
 */
#include "gateway/logging/explained_lines.h"

#include "gateway/logging/log_lines.h"

namespace peergate {
namespace {

struct LibraryLine {
  std::string_view file;
  std::string_view words;  // anywhere in the text: the port's name comes first
  ExplainedLine line;
};

constexpr LibraryLine kExplained[] = {
    {"turn_port.cc", ": Failed to authenticate with the server after challenge.",
     ExplainedLine::kTurnCredentialsRefused},
};

}  // namespace

ExplainedLine ExplainedLineOf(std::string_view file, std::string_view message) {
  for (const LibraryLine& library : kExplained) {
    // The file name has to be equal while the words may stand anywhere, so the same words from
    // another file give kNone.
    if (file == library.file && message.find(library.words) != std::string_view::npos) {
      return library.line;
    }
  }
  return ExplainedLine::kNone;
}

const char* ExplanationOf(ExplainedLine line) {
  switch (line) {
    case ExplainedLine::kNone:
      break;
    case ExplainedLine::kTurnCredentialsRefused:
      // Without its prefix this is the text constant, not the enumerator of the same name.
      return kTurnCredentialsRefused;
  }
  return "";
}

}  // namespace peergate
