#include "gateway/command_line.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "gateway/settings.h"

namespace peergate {
namespace {

constexpr char kCallIdRange[] = "decimal digits, 0 to 4294967295";

enum class Operand { kCallId };

struct CommandForm {
  const char* option;  // null: the bare form, `peergate CALL_ID`
  CommandAction action;
  std::vector<Operand> operands;
  size_t required_operands;
  const char* synopsis;
};

const std::vector<CommandForm>& Forms() {
  static const std::vector<CommandForm> forms = {
      {nullptr, CommandAction::kServeCall, {Operand::kCallId}, 1, "peergate CALL_ID"},
      {"--help", CommandAction::kHelp, {}, 0, "peergate --help"},
      {"--version", CommandAction::kVersion, {}, 0, "peergate --version"},
  };
  return forms;
}

// The form that `first` (the first argument) selects; null for an unknown option.
const CommandForm* FormFor(std::string_view first) {
  const bool is_option = first.size() > 2 && first.substr(0, 2) == "--";
  for (const CommandForm& form : Forms()) {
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
        command->problem = "'" + text + "' is not a call id (" + kCallIdRange + ")";
        return false;
      }
      return true;
  }
  return false;
}

CommandLine UsageError(std::string problem) {
  CommandLine command;
  command.problem = std::move(problem);
  return command;
}

}  // namespace

bool ParseCallId(const std::string& text, uint32_t* call_id) {
  if (call_id == nullptr || text.empty()) {
    return false;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      return false;
    }
  }
  *call_id = static_cast<uint32_t>(value);
  return true;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc < 2 || argv == nullptr) {
    return UsageError("no call id given");
  }
  const std::string first = argv[1] != nullptr ? argv[1] : "";
  const CommandForm* form = FormFor(first);
  if (form == nullptr) {
    return UsageError("unknown option '" + first + "'");
  }
  std::vector<std::string> operands;
  for (int i = form->option == nullptr ? 1 : 2; i < argc; ++i) {
    operands.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  if (operands.size() < form->required_operands || operands.size() > form->operands.size()) {
    return UsageError(std::string("wrong number of arguments for '") + form->synopsis + "'");
  }
  CommandLine command;
  for (size_t i = 0; i < operands.size(); ++i) {
    if (!ReadOperand(form->operands[i], operands[i], &command)) {
      return command;
    }
  }
  command.action = form->action;
  return command;
}

std::string UsageText() {
  std::string text;
  for (const CommandForm& form : Forms()) {
    text += (text.empty() ? "usage: " : "       ") + std::string(form.synopsis) + "\n";
  }
  text += "       peergate --token CALL_ID [SECONDS]\n";
  return text + "  CALL_ID  the call's id (IpCall.id): " + kCallIdRange +
         "\n"
         "  --token  prints a websocket access token for the call (valid SECONDS)\n";
}

std::string HelpText() {
  std::string text = UsageText() +
                     "\n"
                     "Serves one call: reads the call's row, listens for the browser on the\n"
                     "call's TLS websocket port, bridges the call's audio to its IP device, and\n"
                     "writes its state into the row until the call ends.\n"
                     "\n"
                     "Settings, from the environment:\n";
  for (const SettingDescription& setting : DescribeSettings()) {
    std::string name = setting.name;
    name.resize(27, ' ');
    text += "  " + name + setting.meaning + "\n" + std::string(29, ' ') +
            "default: " + setting.default_value + "\n";
  }
  return text +
         "\n"
         "Exit status 0 on every path, failures too: how the call went is in its row.\n"
         "A start-up failure prints one line saying why (unless PEERGATE_LOG=none).\n";
}

}  // namespace peergate
