#include "gateway/logging/log_line_writer.h"

#include <unistd.h>

#include <cerrno>

#include "gateway/logging/explained_lines.h"
#include "gateway/logging/held_back_lines.h"
#include "gateway/logging/journal_stream.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "rtc_base/time_utils.h"

namespace peergate {
namespace {

const char* SeverityWord(rtc::LoggingSeverity severity) {
  switch (severity) {
    case rtc::LS_VERBOSE:
      return "verbose";
    case rtc::LS_INFO:
      return "info";
    case rtc::LS_WARNING:
      return "warning";
    case rtc::LS_ERROR:
      return "error";
    case rtc::LS_NONE:
      break;
  }
  return "none";
}

rtc::LoggingSeverity SeverityOf(LogThreshold threshold) {
  switch (threshold) {
    case LogThreshold::kNone:
      break;
    case LogThreshold::kError:
      return rtc::LS_ERROR;
    case LogThreshold::kWarning:
      return rtc::LS_WARNING;
    case LogThreshold::kInfo:
      return rtc::LS_INFO;
    case LogThreshold::kVerbose:
      return rtc::LS_VERBOSE;
  }
  return rtc::LS_NONE;
}

LogThreshold ThresholdOf(rtc::LoggingSeverity severity) {
  switch (severity) {
    case rtc::LS_VERBOSE:
      return LogThreshold::kVerbose;
    case rtc::LS_INFO:
      return LogThreshold::kInfo;
    case rtc::LS_WARNING:
      return LogThreshold::kWarning;
    case rtc::LS_ERROR:
    case rtc::LS_NONE:
      break;
  }
  return LogThreshold::kError;
}

std::string_view View(absl::string_view text) {
  return {text.data(), text.size()};
}

// The source position of the writer's own lines, as the gateway's others
// have theirs.
constexpr char kOwnFile[] = "log_line_writer.cc";

// How often the writer looks for counts of held-back lines to report.
constexpr int64_t kOverdueCheckMs = 1000;

}  // namespace

LogLineWriter::LogLineWriter(int fd, uint32_t call_id, LogThreshold threshold,
                             PositionLineBudget::Limit per_position,
                             const SecretRedaction& redaction)
    : fd_(fd),
      call_id_(call_id),
      installed_(threshold != LogThreshold::kNone),
      verbose_(threshold == LogThreshold::kVerbose),
      syslog_priorities_(IsJournalStream(fd)),
      redaction_(redaction),
      budget_(per_position) {
  // Left alone the library writes its info lines to standard error itself.
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  if (installed_) {
    rtc::LogMessage::AddLogToStream(this, SeverityOf(threshold));
  }
}

LogLineWriter::~LogLineWriter() {
  if (!installed_) {
    return;
  }
  rtc::LogMessage::RemoveLogToStream(this);
  std::lock_guard<std::mutex> lock(mutex_);
  WriteHeldBack(budget_.TakeAll());
}

// The line feeds that end the message end the line, as one: the library
// adds one, and a fixed text that ends in its own would otherwise give the
// journal an empty line without a priority. Every other control byte is
// escaped.
std::string LogLineWriter::FormatLine(rtc::LoggingSeverity severity, std::string_view file,
                                      int line, std::string_view message) const {
  std::string text = syslog_priorities_ ? SyslogPriorityPrefix(ThresholdOf(severity)) : "";
  text += SeverityWord(severity);
  text += " call " + std::to_string(call_id_) + " ";
  if (!file.empty()) {
    text += "(" + std::string(file) + ":" + std::to_string(line) + "): ";
  }
  while (message.ends_with('\n')) {
    message.remove_suffix(1);
  }
  text += LineText(redaction_.Apply(message));
  text += '\n';
  return text;
}

void LogLineWriter::OnLogMessage(const rtc::LogLineRef& line) {
  const std::string_view file = View(line.filename());
  const std::string_view message = View(line.message());
  if (!verbose_ && IsHeldBack(file, message)) {
    return;
  }
  const int64_t now_ms = rtc::TimeMillis();
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t held_before = 0;
  const bool admitted = budget_.Admit(file, line.line(), line.severity(), now_ms, &held_before);
  if (held_before > 0) {
    WriteHeldBack({{std::string(file), line.line(), line.severity(), held_before}});
  }
  if (admitted) {
    Write(FormatLine(line.severity(), file, line.line(), message));
  }
  ExplainOnce(ExplainedLineOf(file, message));
  if (now_ms - overdue_checked_ms_ >= kOverdueCheckMs) {
    overdue_checked_ms_ = now_ms;
    WriteHeldBack(budget_.TakeOverdue(now_ms));
  }
}

// The library calls this form only for sinks that take no LogLineRef.
void LogLineWriter::OnLogMessage(const std::string& message) {
  Write(LineText(redaction_.Apply(message)) + "\n");
}

void LogLineWriter::ExplainOnce(ExplainedLine line) {
  if (line != ExplainedLine::kTurnCredentialsRefused || turn_credentials_explained_) return;
  turn_credentials_explained_ = true;
  // Written here rather than logged: the library's log lock is held.
  Write(FormatLine(rtc::LS_WARNING, kOwnFile, __LINE__, ExplanationOf(line)));
}

void LogLineWriter::WriteHeldBack(const std::vector<PositionLineBudget::HeldBack>& held) {
  for (const PositionLineBudget::HeldBack& position : held) {
    Write(FormatLine(static_cast<rtc::LoggingSeverity>(position.severity), position.file,
                     position.line, kPositionLinesNotLogged + std::to_string(position.count)));
  }
}

// One write per line, so that lines of different threads do not interleave.
void LogLineWriter::Write(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(fd_, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result <= 0) {
      return;  // nowhere left to say it
    }
    written += static_cast<size_t>(result);
  }
}

}  // namespace peergate
