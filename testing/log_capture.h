#ifndef TESTING_LOG_CAPTURE_H_
#define TESTING_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "rtc_base/logging.h"

namespace webrtc {

// Keeps every line logged through the media library while it exists, from
// any thread, so that tests can check the lines a component writes.
class LogCapture : public rtc::LogSink {
 public:
  struct Line {
    rtc::LoggingSeverity severity;
    std::string text;
  };

  LogCapture();
  ~LogCapture() override;

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const;
  // The number of lines of `severity` that begin with `text`.
  int Count(rtc::LoggingSeverity severity, const std::string& text) const;

  void OnLogMessage(const rtc::LogLineRef& line) override;
  void OnLogMessage(const std::string& message) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace webrtc

#endif  // TESTING_LOG_CAPTURE_H_
