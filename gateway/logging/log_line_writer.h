#ifndef GATEWAY_LOGGING_LOG_LINE_WRITER_H_
#define GATEWAY_LOGGING_LOG_LINE_WRITER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway/logging/explained_lines.h"
#include "gateway/logging/log_threshold.h"
#include "gateway/logging/position_line_budget.h"
#include "gateway/logging/secret_redaction.h"
#include "rtc_base/logging.h"

namespace peergate {

// The media library's log on standard error, one line per message:
//
//   error call 42 (peergate.cc:230): open db failed
//
// the severity word and the call id first, so that the journal of many calls
// can be searched by either, then the source position and the text as the
// code wrote it. Under systemd, when standard error is the journal's
// stream, each line starts with its syslog priority ("<3>error call 42 ..."),
// which the journal takes off and keeps as the line's priority.
//
// Every line is made safe on its way, the media library's as the gateway's
// own: secrets redacted (SecretRedaction), the text cut and escaped
// (LineText), at most a few lines a second from one source position, the
// rest counted (PositionLineBudget), and the library's lines that say
// nothing about this system held back below verbose (IsHeldBack). A line of
// the library's whose cause is in the gateway's settings (ExplainedLineOf)
// is followed, the first time, by one of the gateway's naming it.
//
// Lines come from every thread of the process.
class LogLineWriter : public rtc::LogSink {
 public:
  // Writes to `fd` the lines at `threshold` and above, none for kNone. The
  // library's own output to standard error stays off either way.
  LogLineWriter(int fd, uint32_t call_id, LogThreshold threshold,
                PositionLineBudget::Limit per_position = PositionLineBudget::kDefaultLimit,
                const SecretRedaction& redaction = SecretRedaction::ForThisProcess());
  // Writes the counts of lines still held back.
  ~LogLineWriter() override;

  LogLineWriter(const LogLineWriter&) = delete;
  LogLineWriter& operator=(const LogLineWriter&) = delete;

  void OnLogMessage(const rtc::LogLineRef& line) override;
  void OnLogMessage(const std::string& message) override;

 private:
  std::string FormatLine(rtc::LoggingSeverity severity, std::string_view file, int line,
                         std::string_view message) const;
  // The gateway's line about `line`, once a call; mutex_ held.
  void ExplainOnce(ExplainedLine line);
  void WriteHeldBack(const std::vector<PositionLineBudget::HeldBack>& held);
  void Write(const std::string& text);

  const int fd_;
  const uint32_t call_id_;
  const bool installed_;
  const bool verbose_;
  const bool syslog_priorities_;
  const SecretRedaction& redaction_;
  std::mutex mutex_;
  PositionLineBudget budget_;         // guarded by mutex_
  int64_t overdue_checked_ms_ = 0;  // guarded by mutex_
  bool turn_credentials_explained_ = false;  // guarded by mutex_
};

}  // namespace peergate

#endif  // GATEWAY_LOGGING_LOG_LINE_WRITER_H_
