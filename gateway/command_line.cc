/*
 * Turns the argument vector into a CommandLine by way of one table of forms, and writes the usage
 * and help texts, the usage from the same table. The first argument selects a form, the number of
 * operands is checked against it, and then each operand is read by its kind. A failure on the way
 * gives a kUsageError with a problem text; the exit status comes from the form once one is
 * selected.
 */
#include "gateway/command_line.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "gateway/settings.h"
#include "gateway/signalling/decimal_number.h"
#include "gateway/store/call_row_values.h"
#include "gateway/token_command.h"

namespace peergate {
namespace {

std::string CallIdRange() {
  return "decimal digits without a leading zero, 0 to " + std::to_string(kMaxCallId);
}

std::string SecondsRange() {
  return "1 to " + std::to_string(kLongestTokenMaxSeconds);
}

enum class Operand { kCallId, kSeconds };

// Operands are matched by position, and those beyond required_operands are optional: --token lists
// two and requires one, so it takes one or two.
struct CommandForm {
  const char* option;  // null: the bare form, `peergate CALL_ID`
  CommandAction action;
  std::vector<Operand> operands;
  size_t required_operands;
  const char* synopsis;
  int usage_exit_status;
};

const std::vector<CommandForm>& Forms() {
  static const std::vector<CommandForm> forms = {
      {nullptr, CommandAction::kServeCall, {Operand::kCallId}, 1, "peergate CALL_ID", 0},
      // Run by the page server or by hand, which read its status.
      {"--token",
       CommandAction::kToken,
       {Operand::kCallId, Operand::kSeconds},
       1,
       "peergate --token CALL_ID [SECONDS]",
       1},
      {"--help", CommandAction::kHelp, {}, 0, "peergate --help", 0},
      {"--version", CommandAction::kVersion, {}, 0, "peergate --version", 0},
  };
  return forms;
}

// The form that `first` (the first argument) selects; null for an unknown option.
const CommandForm* FormFor(std::string_view first) {
  // A bare \"--\" is too short to count as an option, so like \"-h\" it goes to the call id form
  // and is refused there as a call id.
  const bool is_option = first.size() > 2 && first.substr(0, 2) == "--";
  for (const CommandForm& form : Forms()) {
    // The bare form takes whatever does not look like an option; the other forms need an exact
    // match. An unknown \"--\" word therefore matches nothing.
    if (form.option == nullptr ? !is_option : first == form.option) {
      return &form;
    }
  }
  return nullptr;
}

bool ReadOperand(Operand operand, const std::string& text, CommandLine* command) {
  switch (operand) {
    case Operand::kCallId:
      if (!ParseCallId(text, &command->call_id)) {
        command->problem = "'" + text + "' is not a call id (" + CallIdRange() + ")";
        return false;
      }
      return true;
    case Operand::kSeconds: {
      uint64_t seconds = 0;
      // The limit passed to ParseDecimal bounds only the upper end, so zero needs its own check.
      if (!ParseDecimal(text, kLongestTokenMaxSeconds, &seconds) || seconds == 0) {
        command->problem = "'" + text + "' is not a number of seconds (" + SecondsRange() + ")";
        return false;
      }
      command->seconds = static_cast<uint32_t>(seconds);
      return true;
    }
  }
  return false;
}

CommandLine UsageError(std::string problem, int exit_status = 0) {
  CommandLine command;
  command.problem = std::move(problem);
  command.usage_exit_status = exit_status;
  return command;
}

}  // namespace

bool ParseCallId(const std::string& text, uint32_t* call_id) {
  uint64_t value = 0;
  // The limit kMaxCallId also makes the narrowing to 32 bits below lossless. On failure *call_id
  // is left as it was.
  if (call_id == nullptr || !ParseDecimal(text, kMaxCallId, &value, LeadingZeros::kRefused)) {
    return false;
  }
  *call_id = static_cast<uint32_t>(value);
  return true;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc < 2 || argv == nullptr) {
    return UsageError("no call id given");
  }
  // A null entry is read as an empty string, which selects the bare form and then fails as a call
  // id.
  const std::string first = argv[1] != nullptr ? argv[1] : "";
  const CommandForm* form = FormFor(first);
  if (form == nullptr) {
    return UsageError("unknown option '" + first + "'");
  }
  std::vector<std::string> operands;
  // In the bare form the first argument is itself the operand, so reading starts at 1; after an
  // option word it starts at 2. `--token 42 60` gives the operands 42 and 60.
  for (int i = form->option == nullptr ? 1 : 2; i < argc; ++i) {
    operands.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  // This check has to come before the loop below, which indexes form->operands by the operand's
  // position.
  if (operands.size() < form->required_operands || operands.size() > form->operands.size()) {
    return UsageError(std::string("wrong number of arguments for '") + form->synopsis + "'",
                      form->usage_exit_status);
  }
  CommandLine command;
  for (size_t i = 0; i < operands.size(); ++i) {
    if (!ReadOperand(form->operands[i], operands[i], &command)) {
      // Builds a fresh result, so operands read before the bad one are dropped: `--token 42 0`
      // reports call_id 0, not 42.
      return UsageError(command.problem, form->usage_exit_status);
    }
  }
  // Set last: until every operand has been read, the action stays at its default, kUsageError.
  command.action = form->action;
  return command;
}

std::string UsageText() {
  std::string text;
  for (const CommandForm& form : Forms()) {
    // Only the first form gets the \"usage: \" prefix; the others get seven blanks, the same
    // width, so the synopses line up.
    text += (text.empty() ? "usage: " : "       ") + std::string(form.synopsis) + "\n";
  }
  return text + "  CALL_ID  the call's id (IpCall.id): " + CallIdRange() +
         "\n"
         "  SECONDS  how long --token's call token opens the call: 1 to "
         "PEERGATE_TOKEN_MAX_SECONDS (default " +
         std::to_string(kDefaultTokenSeconds) + ", or that setting when it is lower)\n";
}

std::string HelpText() {
  std::string text = UsageText() +
                     "\n"
                     "Serves one call: reads the call's row, listens for the browser on the\n"
                     "call's TLS websocket port, bridges the call's audio to its IP device, and\n"
                     "writes its state into the row until the call ends. With --token, prints\n"
                     "the URL arguments (expires=...&token=...) that open the call's websocket,\n"
                     "signed with the secret of the settings below; it reads no database.\n"
                     "\n"
                     "Settings, from the environment:\n";
  const std::vector<SettingDescription> settings = DescribeSettings();
  // The meanings line up one blank after the longest name.
  size_t name_column = 0;
  for (const SettingDescription& setting : settings) {
    name_column = std::max(name_column, std::string_view(setting.name).size() + 1);
  }
  for (const SettingDescription& setting : settings) {
    std::string name = setting.name;
    // Only ever pads, since the column is at least one wider than each name. The default's line is
    // indented by two more than the column, which puts it under the meaning.
    name.resize(name_column, ' ');
    text += "  " + name + setting.meaning + "\n" + std::string(2 + name_column, ' ') +
            "default: " + setting.default_value + "\n";
  }
  return text +
         "\n"
         "Exit status 0 on every path, failures too: how the call went is in its row.\n"
         "A start-up failure prints one line saying why (unless PEERGATE_LOG=none).\n"
         "--token exits 0 with its token, or 1 with the reason on standard error.\n";
}

}  // namespace peergate
