/*
 * Brings the bridge's counters and the peer connection's reports together into the call's file and
 * its closing log line. Refresh asks the session for a report, the relay hands it to OnReport in a
 * later dispatch, and OnReport reads the counters anew, keeps the result in last_ and writes the
 * file. Finish sets finished_ before it asks, so its own report only updates last_, and the one
 * write that follows is marked ended.
 */
#include "gateway/statistics/call_statistics_reporter.h"

#include "gateway/logging/log_lines.h"
#include "gateway/statistics/call_metrics.h"
#include "gateway/statistics/call_summary.h"
#include "gateway/statistics/process_metrics.h"
#include "gateway/statistics/prometheus_text.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"

namespace {

// The peer connection answers within milliseconds; a report still missing
// after this is not coming.
constexpr int64_t kLastReportTimeoutMs = 1000;

}  // namespace

CallStatisticsReporter::CallStatisticsReporter(CallStatisticsSource& session, uint32_t call_id,
                                               const std::optional<std::string>& directory)
    : session_(session), call_id_(call_id) {
  if (directory) {
    StatisticsFile::RemoveStale(*directory);
    file_.emplace(*directory, call_id);
  }
  relay_ =
      StatisticsRelay::Create([this](const webrtc::RTCStatsReport& report) { OnReport(&report); });
}

CallStatisticsReporter::~CallStatisticsReporter() {
  // The relay's callback holds this, and a request under way may hold its own reference to the
  // relay, so dropping relay_ alone would not stop a late call.
  relay_->Detach();
  if (file_ && !finished_) file_->Remove();
}

void CallStatisticsReporter::Refresh() {
  // A null report counts too: it raises reports_ and leaves last_ with the counters alone.
  if (!session_.RequestStatistics(relay_)) OnReport(nullptr);
}

void CallStatisticsReporter::Finish() {
  if (finished_) return;
  finished_ = true;
  const int before = reports_;
  if (session_.RequestStatistics(relay_)) {
    const int64_t deadline = rtc::TimeMillis() + kLastReportTimeoutMs;
    // The report arrives on this same thread, so sleeping here instead of running messages would
    // hold it back until the deadline.
    while (reports_ == before && rtc::TimeMillis() < deadline) {
      rtc::Thread::Current()->ProcessMessages(10);
    }
  }
  // The counters may have moved on since the last report; the summary
  // takes them as they are now.
  const peergate::CallStatistics statistics =
      peergate::ReadCallStatistics(session_.bridge_counters().Read(), nullptr);
  // With no report ever read, last_ is empty and the summary has the counters alone.
  peergate::CallStatistics summary = last_.value_or(statistics);
  summary.device = statistics.device;
  RTC_LOG(LS_INFO) << peergate::kCallSummary
                   << peergate::CallSummaryText(peergate::CallMetrics(summary));
  relay_->Detach();
  if (file_) WriteFile(summary, true);
}

void CallStatisticsReporter::OnReport(const webrtc::RTCStatsReport* report) {
  ++reports_;
  last_ = peergate::ReadCallStatistics(session_.bridge_counters().Read(), report);
  if (file_ && !finished_) WriteFile(*last_, false);
}

void CallStatisticsReporter::WriteFile(const peergate::CallStatistics& statistics, bool ended) {
  std::vector<peergate::Metric> metrics = peergate::CallMetrics(statistics);
  for (peergate::Metric& metric : peergate::ProcessMetrics(session_.call_state(), ended)) {
    metrics.push_back(std::move(metric));
  }
  std::string error;
  std::string warning;
  const int result = file_->Write(peergate::PrometheusText(call_id_, metrics), &error, &warning);
  if (!warning.empty()) RTC_LOG(LS_WARNING) << peergate::kStatisticsTemporaryRemoved << warning;
  if (result == 0) {
    write_failing_ = false;
    return;
  }
  // Only a success resets the flag: fail, fail, succeed, fail logs two lines.
  if (!write_failing_) RTC_LOG(LS_WARNING) << peergate::kStatisticsNotWritten << error;
  write_failing_ = true;
}
