#ifndef GATEWAY_LOGGING_LOG_LINE_WRITER_H_
#define GATEWAY_LOGGING_LOG_LINE_WRITER_H_

#include <cstdint>
#include <string>

#include "gateway/logging/log_threshold.h"
#include "rtc_base/logging.h"

namespace peergate {

// The media library's log on standard error, one line per message:
//
//   error call 42 (peergate.cc:230): open db failed
//
// the severity word and the call id first, so that the journal of many calls
// can be searched by either, then the source position and the text as the
// code wrote it. Lines come from every thread of the process.
class LogLineWriter : public rtc::LogSink {
 public:
  // Writes to `fd` the lines at `threshold` and above, none for kNone. The
  // library's own output to standard error stays off either way.
  LogLineWriter(int fd, uint32_t call_id, LogThreshold threshold);
  ~LogLineWriter() override;

  LogLineWriter(const LogLineWriter&) = delete;
  LogLineWriter& operator=(const LogLineWriter&) = delete;

  static std::string FormatLine(const rtc::LogLineRef& line, uint32_t call_id);

  void OnLogMessage(const rtc::LogLineRef& line) override;
  void OnLogMessage(const std::string& message) override;

 private:
  void Write(const std::string& text);

  const int fd_;
  const uint32_t call_id_;
  const bool installed_;
};

}  // namespace peergate

#endif  // GATEWAY_LOGGING_LOG_LINE_WRITER_H_
