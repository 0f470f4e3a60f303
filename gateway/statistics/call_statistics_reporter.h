#ifndef GATEWAY_STATISTICS_CALL_STATISTICS_REPORTER_H_
#define GATEWAY_STATISTICS_CALL_STATISTICS_REPORTER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "api/scoped_refptr.h"
#include "api/stats/rtc_stats_report.h"
#include "gateway/statistics/call_statistics.h"
#include "gateway/statistics/call_statistics_source.h"
#include "gateway/statistics/statistics_file.h"
#include "gateway/statistics/statistics_relay.h"

// The call's statistics for the operator. With each status write the loop
// asks for a fresh report from the peer connection; when it comes (inside a
// later dispatch) it is read together with the bridge's counters and, with
// a statistics directory configured, written to the call's file. At the end
// of the call one summary line at info level says what the call did, from a
// last report, and the file is written a last time with those counters,
// marked ended, for the scrapes after the end; the next call's start (any
// call's) removes it once it is a minute old.
//
// Main thread only.
class CallStatisticsReporter {
 public:
  // `session` must outlive this object. `directory` is the textfile
  // collector's (PEERGATE_STATS_DIR), or none: then only the summary line.
  // Files there of calls whose processes are gone are removed.
  CallStatisticsReporter(CallStatisticsSource& session, uint32_t call_id,
                         const std::optional<std::string>& directory);
  // Removes the file if Finish has not; the session may be gone by then.
  ~CallStatisticsReporter();

  CallStatisticsReporter(const CallStatisticsReporter&) = delete;
  CallStatisticsReporter& operator=(const CallStatisticsReporter&) = delete;

  // Asks for a report; the file is written when it comes. Without a peer
  // connection the file is written at once from the counters alone.
  void Refresh();
  // Waits up to a second for a last report (running the main thread's
  // messages meanwhile), logs the summary and writes the file a last time.
  void Finish();

  // Reports read so far.
  int reports() const { return reports_; }

 private:
  void OnReport(const webrtc::RTCStatsReport* report);
  void WriteFile(const peergate::CallStatistics& statistics, bool ended);

  CallStatisticsSource& session_;
  const uint32_t call_id_;
  std::optional<StatisticsFile> file_;
  rtc::scoped_refptr<StatisticsRelay> relay_;
  // The last statistics read, for the summary.
  std::optional<peergate::CallStatistics> last_;
  int reports_ = 0;
  // Whether the last write failed: a run of failures is logged once.
  bool write_failing_ = false;
  bool finished_ = false;
};

#endif  // GATEWAY_STATISTICS_CALL_STATISTICS_REPORTER_H_
