/*
 * Runs the command line parser over a table of argument lists and checks the action, operands,
 * problem text and exit status of each. Two further tests cover null pointers and the completeness
 * of the help text.
 */
#include "gateway/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/settings.h"

namespace peergate {
namespace {

// Puts the program name in front, as ParseCommandLine expects, so the cases list only what follows
// it.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "peergate");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, FormsAndTheirOperands) {
  struct Case {
    std::vector<const char*> args;
    CommandAction action;
    uint32_t call_id;
    // Matched as a substring. Cases that succeed leave it empty, which matches any text, so a
    // separate check below requires their problem to be empty.
    const char* problem;  // a part of the problem line, for usage errors
    std::optional<uint32_t> seconds = std::nullopt;
  };
  const CommandAction kUsage = CommandAction::kUsageError;
  const CommandAction kToken = CommandAction::kToken;
  // The large ids are chosen around 32-bit wrapping: 4294967338 is 2^32 + 42 and would become call
  // 42, 4294967296 would become call 0, and 4294967254 would become -42 as a signed number.
  // 2147483647 and 2147483648 are the two sides of the limit.
  const Case cases[] = {
      {{"42"}, CommandAction::kServeCall, 42, ""},
      {{"0"}, CommandAction::kServeCall, 0, ""},
      {{"2147483647"}, CommandAction::kServeCall, 2147483647u, ""},
      {{"--help"}, CommandAction::kHelp, 0, ""},
      {{"--version"}, CommandAction::kVersion, 0, ""},
      // What strtol, or the statements' "%d", would have turned into some
      // other call.
      {{"2147483648"}, kUsage, 0, "'2147483648' is not a call id (decimal digits without a leading zero, 0 to 2147483647)"},
      {{"4294967254"}, kUsage, 0, "'4294967254' is not a call id"},
      {{"4294967296"}, kUsage, 0, "'4294967296' is not a call id"},
      {{"4294967338"}, kUsage, 0, "'4294967338' is not a call id"},
      {{"99999999999999999999999"}, kUsage, 0, "is not a call id"},
      {{"42abc"}, kUsage, 0, "'42abc' is not a call id"},
      // Some would read it as octal (34).
      {{"042"}, kUsage, 0, "'042' is not a call id"},
      {{"abc"}, kUsage, 0, "'abc' is not a call id"},
      {{"-5"}, kUsage, 0, "'-5' is not a call id"},
      {{"+5"}, kUsage, 0, "'+5' is not a call id"},
      {{" 42"}, kUsage, 0, "is not a call id"},
      {{""}, kUsage, 0, "'' is not a call id"},
      {{"-h"}, kUsage, 0, "'-h' is not a call id"},
      {{"--"}, kUsage, 0, "'--' is not a call id"},
      {{"--bogus"}, kUsage, 0, "unknown option '--bogus'"},
      {{}, kUsage, 0, "no call id given"},
      {{"42", "43"}, kUsage, 0, "wrong number of arguments for 'peergate CALL_ID'"},
      {{"--help", "42"}, kUsage, 0, "wrong number of arguments for 'peergate --help'"},
      {{"--version", "x"}, kUsage, 0, "wrong number of arguments for 'peergate --version'"},
      {{"--token", "42"}, kToken, 42, ""},
      {{"--token", "2147483647", "1"}, kToken, 2147483647u, "", 1},
      {{"--token", "42", "31622400"}, kToken, 42, "", 31622400},
      {{"--token"},
       kUsage,
       0,
       "wrong number of arguments for 'peergate --token CALL_ID [SECONDS]'"},
      {{"--token", "42", "60", "7"}, kUsage, 0, "wrong number of arguments for 'peergate --token"},
      {{"--token", "42abc"}, kUsage, 0, "'42abc' is not a call id"},
      {{"--token", "2147483648", "60"}, kUsage, 0, "'2147483648' is not a call id"},
      {{"--token", "42", "0"}, kUsage, 0, "'0' is not a number of seconds (1 to 31622400)"},
      {{"--token", "42", "31622401"}, kUsage, 0, "'31622401' is not a number of seconds"},
      {{"--token", "42", "1h"}, kUsage, 0, "'1h' is not a number of seconds"},
      {{"--token", "42", "-60"}, kUsage, 0, "'-60' is not a number of seconds"},
  };
  for (const Case& c : cases) {
    // The brackets make empty arguments and blanks visible in a failure's trace, as in [] or [
    // 42].
    std::string shown;
    for (const char* arg : c.args) shown += std::string("[") + arg + "]";
    SCOPED_TRACE(shown);
    const CommandLine command = Parse(c.args);
    EXPECT_EQ(command.action, c.action);
    // The id is compared only for the forms that carry one.
    if (c.action == CommandAction::kServeCall || c.action == kToken) {
      EXPECT_EQ(command.call_id, c.call_id);
    }
    // Compared in every case, so a refused SECONDS must leave the field unset, as must a --token
    // without one.
    EXPECT_EQ(command.seconds, c.seconds);
    EXPECT_NE(command.problem.find(c.problem), std::string::npos) << command.problem;
    EXPECT_EQ(command.problem.empty(), c.action != kUsage);
    // Whoever runs --token reads its status; a call's every path exits 0.
    const bool token_form = std::string(c.args.empty() ? "" : c.args[0]) == "--token";
    // The status follows the form asked for and not the kind of mistake: `--token 42abc` expects
    // 1, while `42abc` alone expects 0.
    EXPECT_EQ(command.usage_exit_status, c.action == kUsage && token_form ? 1 : 0);
  }
}

TEST(CommandLineTest, MissingArgumentVectorIsAUsageError) {
  // An argc of 2 gets past the count check, so the null vector itself has to be refused before
  // argv[1] is read.
  EXPECT_EQ(ParseCommandLine(2, nullptr).action, CommandAction::kUsageError);
  EXPECT_FALSE(ParseCallId("42", nullptr));
}

TEST(CommandLineTest, HelpNamesEveryFormAndSetting) {
  const std::string usage = HelpText();
  // A search from the back limited to position 0 matches only at the start: the help has to begin
  // with the whole usage text.
  EXPECT_EQ(usage.rfind(UsageText(), 0), 0u);
  // The newline in each string requires the synopsis to end its line.
  for (const char* form : {"peergate CALL_ID\n", "peergate --help\n", "peergate --version\n",
                           "peergate --token CALL_ID [SECONDS]\n"}) {
    EXPECT_NE(usage.find(form), std::string::npos) << form;
  }
  // Loops over the list that HelpText itself prints from, so a setting added there is checked
  // without a change here.
  for (const SettingDescription& setting : DescribeSettings()) {
    EXPECT_NE(usage.find(setting.name), std::string::npos) << setting.name;
    EXPECT_NE(usage.find("default: " + setting.default_value + "\n"), std::string::npos)
        << setting.name;
  }
}

}  // namespace
}  // namespace peergate
