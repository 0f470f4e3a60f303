// A bad link on demand: which of the simulated device's datagrams are lost
// and how long each of the others is held back. The choices come from a
// seeded generator, so a run can be repeated exactly.
#ifndef TOOLS_DEVICESIM_LINK_IMPAIRMENT_H_
#define TOOLS_DEVICESIM_LINK_IMPAIRMENT_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace peergate {

struct LossBurst {
  int frames = 0;   // this many datagrams in a row
  double at_s = 0;  // from the first one sent at or after this time
};

struct LinkImpairmentSettings {
  // The share of datagrams lost at random, in runs of 1 to loss_run_max in a
  // row (each length as likely); with runs of 1, each datagram is lost with
  // this chance.
  double loss_percent = 0;
  int loss_run_max = 1;
  uint64_t seed = 1;
  std::vector<LossBurst> bursts;
  double jitter_ms = 0;  // each datagram delayed by a random 0..jitter_ms
};

// The links the capture side's figures are judged on, by name: "lan" (1 %
// lost, single datagrams, 2 ms of jitter), "wifi" (5 % in runs of 1 to 3,
// 15 ms) and "bad" (15 % in runs of 1 to 10, 30 ms). False for another name;
// the seed and the timed bursts are left as they were.
bool SetLinkProfile(const std::string& name, LinkImpairmentSettings* settings);
extern const char kLinkProfileNames[];  // "lan|wifi|bad"

class LinkImpairment {
 public:
  explicit LinkImpairment(const LinkImpairmentSettings& settings);

  // For a datagram the device sends `sent_ns` after it started: -1 when it
  // is lost, else when it leaves (ns since the start). Datagrams leave in the
  // order they were sent, as on one path: a datagram is never let out before
  // the one sent ahead of it.
  int64_t Departure(int64_t sent_ns);

 private:
  LinkImpairmentSettings settings_;
  std::mt19937_64 random_;
  // The chance (in percent) that a datagram starts a run of random losses,
  // and how many of the run are still to lose.
  double run_start_percent_ = 0;
  int run_left_ = 0;
  std::vector<int> burst_left_;  // per burst: datagrams still to lose, once started
  int64_t last_departure_ns_ = 0;
};

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_LINK_IMPAIRMENT_H_
