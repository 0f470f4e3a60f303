/*
 * Keeps flag values as raw text in a map, keyed by name without the dashes, and converts them on
 * request. Parse fills the map first; a bad number shows up only when Integer reads it.
 */
#include "bench/bare_call/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bare_call {

int CommandLine::Parse(int argc, char** argv, const std::vector<std::string>& known,
                       CommandLine* command_line) {
  if (argv == nullptr || command_line == nullptr) {
    return -1;
  }
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    bool listed = false;
    for (const std::string& name : known) {
      listed = listed || flag == "--" + name;
    }
    if (!listed || i + 1 >= argc) {
      std::fprintf(stderr, "%s: unknown flag or flag without a value: %s\n", argv[0], argv[i]);
      return -1;
    }
    // A repeated flag overwrites the earlier value, so the last one wins.
    command_line->values_[flag.substr(2)] = argv[i + 1];
  }
  return 0;
}

std::string CommandLine::Text(const std::string& name, const std::string& fallback) const {
  const auto found = values_.find(name);
  return found == values_.end() ? fallback : found->second;
}

int CommandLine::Integer(const std::string& name, int fallback, int minimum, int maximum,
                         int* value) const {
  if (value == nullptr) {
    return -1;
  }
  const auto found = values_.find(name);
  // The fallback is not checked against the range.
  if (found == values_.end()) {
    *value = fallback;
    return 0;
  }
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  const long parsed = std::strtol(found->second.c_str(), &end, 10);
  // The empty test is needed because strtol reads "" as 0 with *end at '\0'.
  if (found->second.empty() || *end != '\0' || errno != 0 || parsed < minimum || parsed > maximum) {
    std::fprintf(stderr, "--%s: %s is not an integer from %d to %d\n", name.c_str(),
                 found->second.c_str(), minimum, maximum);
    return -1;
  }
  *value = static_cast<int>(parsed);
  return 0;
}

}  // namespace bare_call
