// A program with the faults the sanitizer build reports, for the test that
// the harness fails on a gateway's report (tests/gateway/sanitizer_report_test.py):
//
//   sanitizer_probe leak|use-after-free|overflow|clean
//
// Each runs until SIGTERM and then does its fault, as a gateway does its
// work until the harness ends it: the leak check that runs at a normal
// exit, a heap read after free (AddressSanitizer), a signed overflow
// (UBSan); `clean` does none.

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

volatile sig_atomic_t stopped = 0;

void OnStop(int) { stopped = 1; }

// Not inlined, so that no register or stack slot of main still holds the
// block when the leak check looks.
[[gnu::noinline]] void Leak() {
  static void* volatile block;
  block = std::malloc(64);
  std::memset(block, 1, 64);
  block = nullptr;
}

[[gnu::noinline]] int UseAfterFree() {
  int* volatile block = static_cast<int*>(std::malloc(sizeof(int)));
  *block = 1;
  std::free(block);
  return *block;
}

[[gnu::noinline]] int Overflow(int value) {
  volatile int kept = value;
  return kept + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sanitizer_probe leak|use-after-free|overflow|clean\n";
    return 2;
  }
  const std::string fault = argv[1];
  std::signal(SIGTERM, OnStop);
  std::cout << "ready" << std::endl;
  while (!stopped) {
    pause();
  }
  if (fault == "leak") {
    Leak();
  } else if (fault == "use-after-free") {
    return UseAfterFree();
  } else if (fault == "overflow") {
    return Overflow(INT_MAX) == INT_MIN ? 0 : 1;
  } else if (fault != "clean") {
    return 2;
  }
  return 0;
}
