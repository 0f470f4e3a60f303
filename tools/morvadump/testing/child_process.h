// Runs the morvadump program for the tests, with pipes on its standard
// output and error.
#ifndef TOOLS_MORVADUMP_TESTING_CHILD_PROCESS_H_
#define TOOLS_MORVADUMP_TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace morvadump::testing {

class ChildProcess {
 public:
  // Starts program with args; extra_environment entries ("NAME=value") are
  // added to this process's environment. Returns false if it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extra_environment = {});
  ~ChildProcess();

  // Collects output until seen(standard output so far) holds, both streams
  // end, or timeout_ms pass. Returns whether seen holds.
  bool ReadUntil(const std::function<bool(const std::string&)>& seen, int timeout_ms);
  bool ReadUntil(const std::string& text, int timeout_ms);
  // Waits for the exit (killing the process after timeout_ms) and returns
  // its exit status, or -1 if it was ended by a signal.
  int Wait(int timeout_ms);
  void Kill();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

struct ProgramResult {
  std::string out;
  std::string err;
  int exit_status;
};

// Runs the program to its end (at most 20 s).
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_environment = {});

}  // namespace morvadump::testing

#endif  // TOOLS_MORVADUMP_TESTING_CHILD_PROCESS_H_
