#include "gateway/startup_failure.h"

#include <unistd.h>

#include "gateway/logging/journal_stream.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"

namespace peergate {

void ReportStartupFailure(int fd, const std::optional<LogThreshold>& log, uint32_t call_id,
                          const std::string& cause) {
  if (log == LogThreshold::kNone) {
    return;
  }
  // An error to the journal, which reads the priority off the line. The
  // cause quotes what the operator set, which may hold any byte: escaped,
  // it stays one line and sends the terminal nothing.
  const std::string line = (IsJournalStream(fd) ? SyslogPriorityPrefix(LogThreshold::kError) : "") +
                           kStartupFailure + std::to_string(call_id) + ": " + LineText(cause) +
                           "\n";
  // Nothing is left to tell if even this write fails.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
}

}  // namespace peergate
