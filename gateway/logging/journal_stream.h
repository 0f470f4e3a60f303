#ifndef GATEWAY_LOGGING_JOURNAL_STREAM_H_
#define GATEWAY_LOGGING_JOURNAL_STREAM_H_

#include <string>

#include "gateway/logging/log_threshold.h"

namespace peergate {

// Whether `fd` is the stream that systemd connected to the journal for this
// service: JOURNAL_STREAM names its device and inode ("DEV:INODE"), and a
// descriptor redirected elsewhere no longer matches. The journal then reads
// a syslog priority from the start of each line ("<3>" for an error).
bool IsJournalStream(int fd);

// The "<N>" prefix of a line of `severity`, from syslog's priorities:
// error 3, warning 4, info 6, verbose 7.
std::string SyslogPriorityPrefix(LogThreshold severity);

}  // namespace peergate

#endif  // GATEWAY_LOGGING_JOURNAL_STREAM_H_
