/*
 * Keeps one LogRateLimit per file and line. Admit hands the held count to the next line let
 * through, and Take collects it where no such line came. Both empty the same counter, so a held
 * line is reported only once.
 */
#include "gateway/logging/position_line_budget.h"

namespace peergate {
namespace {

constexpr int64_t kReportAfterMs = 1000;

}  // namespace

PositionLineBudget::PositionLineBudget(Limit limit) : limit_(limit) {}

bool PositionLineBudget::Admit(std::string_view file, int line, int severity, int64_t now_ms,
                               uint64_t* held_before) {
  std::pair<std::string, int> key(file, line);
  auto found = positions_.find(key);
  if (found == positions_.end()) {
    // Only new positions are redirected; known ones keep their own budget. The shared entry may
    // itself come on top of kMaxPositions.
    if (positions_.size() >= kMaxPositions) key = {"", 0};
    found = positions_.try_emplace(std::move(key), limit_).first;
  }
  Position& position = found->second;
  if (!position.budget.Allow(now_ms)) {
    position.severity = severity;
    return false;
  }
  position.reported_ms = now_ms;
  *held_before = position.budget.TakeUnlogged();
  return true;
}

std::vector<PositionLineBudget::HeldBack> PositionLineBudget::TakeOverdue(int64_t now_ms) {
  return Take(now_ms, false);
}

std::vector<PositionLineBudget::HeldBack> PositionLineBudget::TakeAll() {
  return Take(0, true);
}

std::vector<PositionLineBudget::HeldBack> PositionLineBudget::Take(int64_t now_ms, bool all) {
  std::vector<HeldBack> taken;
  for (auto& [key, position] : positions_) {
    // Tested before TakeUnlogged, which resets the count: a position skipped here keeps its count
    // for a later call.
    if (!all && now_ms - position.reported_ms < kReportAfterMs) continue;
    const uint64_t count = position.budget.TakeUnlogged();
    if (count == 0) continue;
    position.reported_ms = now_ms;
    taken.push_back({key.first, key.second, position.severity, count});
  }
  return taken;
}

}  // namespace peergate
