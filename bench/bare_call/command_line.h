// The `--name value` flags of the bare call's two programs.
#ifndef BENCH_BARE_CALL_COMMAND_LINE_H_
#define BENCH_BARE_CALL_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

namespace bare_call {

class CommandLine {
 public:
  // Reads argv[1..] as pairs of a flag out of `known` and its value. Returns
  // 0, or -1 after printing what is wrong to stderr.
  static int Parse(int argc, char** argv, const std::vector<std::string>& known,
                   CommandLine* command_line);

  std::string Text(const std::string& name, const std::string& fallback) const;
  // Returns 0 and sets *value (fallback when absent), or -1 after printing
  // why when the value is not an integer in [minimum, maximum].
  int Integer(const std::string& name, int fallback, int minimum, int maximum, int* value) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_COMMAND_LINE_H_
