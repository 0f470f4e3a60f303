/*
 * Forks a program with pipes on its standard output and error and gathers both into strings. Start
 * leaves the process id and the two read ends in the object; ReadUntil fills the strings, and Wait
 * uses ReadUntil to drain the pipes before it reaps the process. A descriptor of -1 marks an ended
 * stream and a pid of -1 means there is nothing to signal or reap.
 */
#include "tools/morvadump/testing/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace morvadump::testing {
namespace {

int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_environment) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0) return false;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return false;
  }
  // Extra entries go first, so a getenv that scans from the front finds them before an inherited
  // entry of the same name. All allocation happens before fork, since the child of a threaded
  // process may only make async-signal-safe calls until execve.
  std::vector<std::string> environment(extra_environment);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    execve(program.c_str(), argv.data(), envp.data());
    // A failed execve shows up as exit status 127 from Wait, while Start has already returned
    // true. _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end open, read would never report end of stream.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  return pid_ > 0;
}

ChildProcess::~ChildProcess() {
  // Wait resets pid_, so a process already reaped is skipped here.
  if (pid_ > 0) {
    Kill();
    Wait(5000);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool ChildProcess::ReadUntil(const std::function<bool(const std::string&)>& seen, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!seen(out_) && (out_fd_ >= 0 || err_fd_ >= 0)) {
    // poll ignores entries with a negative descriptor, so an ended stream can stay in the array.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, milliseconds_left(deadline)) <= 0) break;
    for (pollfd& fd : fds) {
      // A hangup sets revents without POLLIN, so any event leads to a read, which then reports the
      // end.
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd.fd, buffer, sizeof(buffer));
      std::string& sink = fd.fd == out_fd_ ? out_ : err_;
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
        continue;
      }
      close(fd.fd);
      (fd.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
    }
  }
  return seen(out_);
}

bool ChildProcess::ReadUntil(const std::string& text, int timeout_ms) {
  return ReadUntil([&text](const std::string& out) { return out.find(text) != std::string::npos; },
                   timeout_ms);
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  // The predicate never holds, so this reads until both streams end or time runs out; a child
  // blocked on a full pipe can thus finish.
  ReadUntil([](const std::string&) { return false; }, timeout_ms);
  if (out_fd_ >= 0 || err_fd_ >= 0) Kill();
  int status = 0;
  waitpid(pid_, &status, 0);
  // Keeps a later Kill or Wait from touching a pid the system may have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_environment) {
  ChildProcess child;
  // A status of -1 therefore means a failed start or an end by signal.
  if (!child.Start(program, args, extra_environment)) return {"", "", -1};
  const int status = child.Wait(20000);
  return {child.out(), child.err(), status};
}

}  // namespace morvadump::testing
