#include "tools/devicesim/link_impairment.h"

#include <algorithm>

namespace peergate {
namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;

}  // namespace

LinkImpairment::LinkImpairment(const LinkImpairmentSettings& settings)
    : settings_(settings), random_(settings.seed) {
  for (const LossBurst& burst : settings_.bursts) burst_left_.push_back(burst.frames);
}

int64_t LinkImpairment::Departure(int64_t sent_ns) {
  // Both draws are made for every datagram, so that the losses of a seed do
  // not change with the jitter and the other way round.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool random_loss = unit(random_) * 100 < settings_.loss_percent;
  const double delay_ms = unit(random_) * settings_.jitter_ms;
  bool burst_loss = false;
  for (size_t i = 0; i < settings_.bursts.size(); ++i) {
    if (burst_left_[i] > 0 && sent_ns >= settings_.bursts[i].at_s * kNsPerSecond) {
      --burst_left_[i];
      burst_loss = true;
    }
  }
  if (random_loss || burst_loss) return -1;
  const int64_t departure =
      std::max(last_departure_ns_, sent_ns + static_cast<int64_t>(delay_ms * kNsPerMs));
  last_departure_ns_ = departure;
  return departure;
}

}  // namespace peergate
