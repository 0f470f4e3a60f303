#include "tools/devicesim/link_impairment.h"

#include <algorithm>

namespace peergate {
namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;

}  // namespace

const char kLinkProfileNames[] = "lan|wifi|bad";

bool SetLinkProfile(const std::string& name, LinkImpairmentSettings* settings) {
  struct Profile {
    const char* name;
    double loss_percent;
    int loss_run_max;
    double jitter_ms;
  };
  static constexpr Profile kProfiles[] = {
      {"lan", 1, 1, 2}, {"wifi", 5, 3, 15}, {"bad", 15, 10, 30}};
  for (const Profile& profile : kProfiles) {
    if (name != profile.name) continue;
    settings->loss_percent = profile.loss_percent;
    settings->loss_run_max = profile.loss_run_max;
    settings->jitter_ms = profile.jitter_ms;
    return true;
  }
  return false;
}

// A run starts at a datagram not already lost with chance p and loses m of
// them on average, (1 + max) / 2, so that p m / (1 - p + p m) of all of them
// are lost: p = L / (m (1 - L) + L) for the share L asked for.
LinkImpairment::LinkImpairment(const LinkImpairmentSettings& settings)
    : settings_(settings), random_(settings.seed) {
  settings_.loss_run_max = std::max(settings_.loss_run_max, 1);
  const double share = settings_.loss_percent / 100;
  const double mean_run = (1 + settings_.loss_run_max) / 2.0;
  run_start_percent_ = settings_.loss_run_max == 1 || share >= 1
                           ? settings_.loss_percent
                           : 100 * share / (mean_run * (1 - share) + share);
  for (const LossBurst& burst : settings_.bursts) burst_left_.push_back(burst.frames);
}

int64_t LinkImpairment::Departure(int64_t sent_ns) {
  // Both draws are made for every datagram, so that the losses of a seed do
  // not change with the jitter and the other way round.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool run_starts = unit(random_) * 100 < run_start_percent_;
  const double delay_ms = unit(random_) * settings_.jitter_ms;
  if (run_starts && run_left_ == 0) {
    run_left_ = settings_.loss_run_max == 1
                    ? 1
                    : std::uniform_int_distribution<int>(1, settings_.loss_run_max)(random_);
  }
  const bool random_loss = run_left_ > 0;
  if (random_loss) --run_left_;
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
