#include "testing/log_capture.h"

namespace webrtc {

LogCapture::LogCapture() {
  rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE);
}

LogCapture::~LogCapture() {
  // Unregistering in the body comes before mutex_ and lines_ are destroyed, so no later line is
  // delivered to dead members.
  rtc::LogMessage::RemoveLogToStream(this);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int LogCapture::Count(rtc::LoggingSeverity severity, const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Line& line : lines_) {
    if (line.severity == severity && line.text.starts_with(text)) {
      ++count;
    }
  }
  return count;
}

// UBSan's check of the object's type reads its vtable through a pipe, which
// a test that has used up every descriptor (to make a socket fail) cannot
// open; the check would then fail for want of a descriptor, not of a type.
#define PEERGATE_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

PEERGATE_NO_VPTR_CHECK void LogCapture::OnLogMessage(const rtc::LogLineRef& line) {
  std::string text(line.message());
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({line.severity(), std::move(text)});
}

// Only reached if the library stops passing whole lines; the severity is then
// unknown.
PEERGATE_NO_VPTR_CHECK void LogCapture::OnLogMessage(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({rtc::LS_NONE, message});
}

}  // namespace webrtc
