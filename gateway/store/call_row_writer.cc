#include "gateway/store/call_row_writer.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

#include "gateway/logging/log_lines.h"
#include "gateway/store/store_failure.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"

namespace peergate {
namespace {

bool MayPass(const StatusWriteResult& result) {
  return result.kind == StatusWriteResult::Kind::kFailed && IsTransientDbError(result.server_code);
}

// "; " and which connection limit is reached, after a line that ends with
// such an error; nothing after any other.
std::string LimitNote(const StatusWriteResult& result) {
  const std::string limit = ConnectionLimitReached(result.server_code);
  return limit.empty() ? limit : "; " + limit;
}

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace

CallRowWriter::CallRowWriter(std::unique_ptr<CallRowLink> link, std::vector<DbEndpoint> servers,
                             size_t current, Timing timing, std::function<void()> wake)
    : link_(std::move(link)),
      servers_(std::move(servers)),
      current_(current),
      timing_(timing),
      wake_(std::move(wake)) {}

CallRowWriter::~CallRowWriter() {
  Stop();
}

bool CallRowWriter::Start() {
  // Stop signals are the main thread's (the handler wakes its loop).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  const bool started = pthread_create(&thread, nullptr, &CallRowWriter::RunThread, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    RTC_LOG(LS_WARNING) << kNoDatabaseThread;
    return false;
  }
  pthread_setname_np(thread, "db_writer");
  thread_ = thread;
  return true;
}

uint64_t CallRowWriter::Submit(CallState state) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Write write{++submitted_, state};
  if (!thread_) {
    lock.unlock();
    Write own = write;
    Report(own, Perform(&own));
    return write.number;
  }
  waiting_ = write;
  changed_.notify_all();
  return write.number;
}

std::optional<CallRowWriter::Outcome> CallRowWriter::TakeOutcome() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
}

void CallRowWriter::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_) {
    pthread_join(*thread_, nullptr);
    thread_.reset();
  }
  link_->Close();
}

void* CallRowWriter::RunThread(void* writer) {
  static_cast<CallRowWriter*>(writer)->Run();
  return nullptr;
}

void CallRowWriter::Run() {
  while (true) {
    Write write;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
      if (stopping_) {
        return;
      }
      write = *std::exchange(waiting_, std::nullopt);
    }
    const bool go_on = Perform(&write);
    Report(write, go_on);
    if (!go_on) {
      return;  // the call ends: nothing more is written
    }
  }
}

void CallRowWriter::Report(const Write& write, bool go_on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An outcome that ends the call stays until the loop has taken it.
    if (!outcome_ || outcome_->go_on) {
      outcome_ = Outcome{write.number, go_on};
    }
  }
  wake_();
}

bool CallRowWriter::Perform(Write* write) {
  StatusWriteResult result = link_->WriteStatus(write->state);
  if (MayPass(result) && timing_.grace_ms > 0) {
    result = Retry(write, std::move(result));
  }
  switch (result.kind) {
    case StatusWriteResult::Kind::kWritten:
      return true;
    case StatusWriteResult::Kind::kCallEnded:
      return false;
    case StatusWriteResult::Kind::kRowGone:
      RTC_LOG(LS_ERROR) << kCallRowGone;
      return false;
    case StatusWriteResult::Kind::kFailed:
      if (result.statement.empty()) {
        RTC_LOG(LS_ERROR) << kConnectFailed << result.error << LimitNote(result);
      } else {
        RTC_LOG(LS_ERROR) << kQueryFailed << result.error << kQueryFailedStatement
                          << result.statement;
      }
      return false;
  }
  return false;
}

StatusWriteResult CallRowWriter::Retry(Write* write, StatusWriteResult failure) {
  RTC_LOG(LS_WARNING) << kStatusWriteFailed << failure.error << kStatusWriteFailedOn
                      << link_->Where() << kStatusWriteRetrying << timing_.grace_ms / 1000
                      << kStatusWriteRetryingGrace << LimitNote(failure);
  const int64_t failed_at_ms = rtc::TimeMillis();
  const auto grace_over = [&] { return rtc::TimeMillis() - failed_at_ms >= timing_.grace_ms; };
  int attempts = 1;
  size_t tried_in_round = 1;
  // Each server has its last turn once the grace is over, unless an attempt
  // on it lasted until then: one that waits out its timeout late in the
  // grace does not keep a server that is back by then from its turn.
  std::vector<bool> tried_at_the_end(servers_.size(), false);
  StatusWriteResult result = std::move(failure);
  while (MayPass(result)) {
    const bool last_turns = grace_over();
    if (last_turns && std::find(tried_at_the_end.begin(), tried_at_the_end.end(), false) ==
                          tried_at_the_end.end()) {
      break;
    }
    // Stopping: the loop has ended, and nobody waits for the outcome.
    if (!last_turns && tried_in_round >= servers_.size()) {
      if (!Pause(timing_.round_pause_ms)) {
        return result;
      }
      tried_in_round = 0;
    } else if (Stopping()) {
      return result;
    }
    do {
      current_ = (current_ + 1) % servers_.size();
    } while (last_turns && tried_at_the_end[current_]);
    ++tried_in_round;
    ++attempts;
    StatusWriteResult refused;
    if (link_->Reconnect(servers_[current_], &refused)) {
      // A stop that came while the connection was being made: nothing more
      // reaches the row after it.
      if (Stopping()) {
        return result;
      }
      TakeNewer(write);
      result = link_->WriteStatus(write->state);
    } else {
      result = std::move(refused);
    }
    tried_at_the_end[current_] = grace_over();
  }
  // A row that is gone has its own line.
  if (result.kind == StatusWriteResult::Kind::kWritten ||
      result.kind == StatusWriteResult::Kind::kCallEnded) {
    RTC_LOG(LS_WARNING) << kStatusWrittenAgain << Seconds(rtc::TimeMillis() - failed_at_ms)
                        << kStatusWrittenAgainAttempts << attempts << kStatusWrittenAgainOn
                        << link_->Where();
  }
  return result;
}

void CallRowWriter::TakeNewer(Write* write) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_) {
    *write = *std::exchange(waiting_, std::nullopt);
  }
}

bool CallRowWriter::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool CallRowWriter::Pause(int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace peergate
