#ifndef GATEWAY_LOGGING_POSITION_LINE_BUDGET_H_
#define GATEWAY_LOGGING_POSITION_LINE_BUDGET_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/logging/log_rate_limit.h"

namespace peergate {

// The log's budget per source position (file and line): a flood of one kind
// of event (datagrams that the media library complains about, one line
// each) costs a few lines a second, and the lines held back are counted, so
// that one line can say how many there were.
//
// Not thread-safe: the log writer guards it.
class PositionLineBudget {
 public:
  struct Limit {
    uint32_t burst;     // lines from one position at once,
    int64_t refill_ms;  // then one more each this often
  };
  // 50 at once (as many as the lines about clients get), then 5 a second.
  static constexpr Limit kDefaultLimit = {50, 200};
  // Positions beyond this many share one budget, so that the table stays
  // small whatever the lines.
  static constexpr size_t kMaxPositions = 4096;

  struct HeldBack {
    std::string file;
    int line;
    int severity;  // the caller's, of the last line held back
    uint64_t count;
  };

  explicit PositionLineBudget(Limit limit = kDefaultLimit);

  // Whether a line from `file`:`line` may be written at `now_ms` (any
  // monotonic clock). When it may, `held_before` is how many lines from
  // there were held back since the last one written or reported.
  bool Admit(std::string_view file, int line, int severity, int64_t now_ms,
             uint64_t* held_before);
  // The positions whose lines were held back and have written nothing for a
  // second: their counts, which start again from 0.
  std::vector<HeldBack> TakeOverdue(int64_t now_ms);
  // Every count still held, as at the end of the log.
  std::vector<HeldBack> TakeAll();

 private:
  struct Position {
    explicit Position(Limit limit) : budget(limit.burst, limit.refill_ms) {}
    LogRateLimit budget;
    int severity = 0;
    int64_t reported_ms = 0;  // the last line written or count reported
  };
  std::vector<HeldBack> Take(int64_t now_ms, bool all);

  const Limit limit_;
  std::map<std::pair<std::string, int>, Position, std::less<>> positions_;
};

}  // namespace peergate

#endif  // GATEWAY_LOGGING_POSITION_LINE_BUDGET_H_
