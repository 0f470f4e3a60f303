/*
 * Matches a descriptor's device and inode against the pair in JOURNAL_STREAM, and maps a severity
 * to its syslog prefix.
 */
#include "gateway/logging/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace peergate {

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  char end = 0;
  // The %c has to stay unmatched: "1:2" converts two fields and passes, while "1:2:3" converts
  // three and is refused.
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) {
    return false;
  }
  struct stat status;
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

std::string SyslogPriorityPrefix(LogThreshold severity) {
  switch (severity) {
    case LogThreshold::kNone:
    case LogThreshold::kError:
      break;
    case LogThreshold::kWarning:
      return "<4>";
    case LogThreshold::kInfo:
      return "<6>";
    case LogThreshold::kVerbose:
      return "<7>";
  }
  return "<3>";
}

}  // namespace peergate
