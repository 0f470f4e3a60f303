#include "gateway/logging/log_line_writer.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace

LogLineWriter::LogLineWriter(int fd, uint32_t call_id, LogThreshold threshold)
    : fd_(fd), call_id_(call_id), installed_(threshold != LogThreshold::kNone) {
  // Left alone the library writes its info lines to standard error itself.
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  if (installed_) {
    rtc::LogMessage::AddLogToStream(this, SeverityOf(threshold));
  }
}

LogLineWriter::~LogLineWriter() {
  if (installed_) {
    rtc::LogMessage::RemoveLogToStream(this);
  }
}

std::string LogLineWriter::FormatLine(const rtc::LogLineRef& line, uint32_t call_id) {
  std::string text = SeverityWord(line.severity());
  text += " call " + std::to_string(call_id) + " ";
  if (!line.filename().empty()) {
    text += "(" + std::string(line.filename()) + ":" + std::to_string(line.line()) + "): ";
  }
  text += std::string(line.message());
  if (text.back() != '\n') {
    text += '\n';
  }
  return text;
}

void LogLineWriter::OnLogMessage(const rtc::LogLineRef& line) {
  Write(FormatLine(line, call_id_));
}

void LogLineWriter::OnLogMessage(const std::string& message) {
  Write(message);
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
