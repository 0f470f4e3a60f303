#ifndef GATEWAY_COMMAND_LINE_H_
#define GATEWAY_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>

// peergate's command line. The call-control system runs `peergate CALL_ID`,
// and its page server may mint call tokens with `--token`; an operator may
// ask for --help or --version. Every form is one row of the table in
// command_line.cc: its option word (none for the bare call id), what it asks
// for, the operands it takes and the exit status of its usage errors.
namespace peergate {

enum class CommandAction {
  kServeCall,  // peergate CALL_ID
  kToken,      // peergate --token CALL_ID [SECONDS]
  kHelp,       // peergate --help
  kVersion,    // peergate --version
  kUsageError  // anything else: the usage on standard error; nothing read or written
};

struct CommandLine {
  CommandAction action = CommandAction::kUsageError;
  uint32_t call_id = 0;             // for the forms that name a call
  std::optional<uint32_t> seconds;  // for kToken: SECONDS, when given
  std::string problem;  // for kUsageError: what was wrong, for the line before the usage
  // For kUsageError: 0, as on every path of a call, unless the form asked
  // for is one whose caller reads its status (--token: 1).
  int usage_exit_status = 0;
};

// `argv` holds `argc` arguments, the program name first.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// A call id is all decimal digits (no sign, no blanks) and at most
// kMaxCallId, the call column's signed 32-bit range.
bool ParseCallId(const std::string& text, uint32_t* call_id);

// The usage text: the forms and their operands.
std::string UsageText();

// What --help prints: the usage, then every setting with its default.
std::string HelpText();

}  // namespace peergate

#endif  // GATEWAY_COMMAND_LINE_H_
