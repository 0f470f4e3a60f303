#ifndef GATEWAY_STORE_CALL_ROW_WRITER_H_
#define GATEWAY_STORE_CALL_ROW_WRITER_H_

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gateway/store/call_row_link.h"
#include "gateway/store/call_state.h"
#include "gateway/store/db_endpoints.h"

namespace peergate {

// The call row's writer: runs the status writes of the call's loop on a
// thread of its own, so that the loop never waits for the database.
//
// The loop hands it each write (Submit) and hears later whether the call
// may go on (TakeOutcome). A write handed while another one runs replaces
// the one waiting, if any: the writes reach the row in the order they were
// handed, and the next one that runs carries the newest state, as when the
// loop itself waited for each write and then saw only the state of that
// moment.
//
// Without a grace (PEERGATE_DB_GRACE 0) the first failed write ends the
// call. With one, a write that fails for a reason that may pass
// (IsTransientDbError) is tried again, each time on a new connection to the
// next server of PEERGATE_DB_HOST's list, pausing after each round of the
// list, until a write succeeds or the grace has run out and each server
// has had a last turn that lasted until then or began after it; a newer
// state handed meanwhile is the one the next attempt writes. One line says that
// the writes fail, one how it ended.
class CallRowWriter {
 public:
  struct Outcome {
    uint64_t write;  // the number that Submit gave the newest write it covers
    bool go_on;      // false: the call ends (status "idle", row gone, or the write failed)
  };

  struct Timing {
    int64_t grace_ms = 0;
    // After a round of the servers that all failed.
    int64_t round_pause_ms = 500;
  };

  // `link` is connected to servers[current]. `wake` is called on the
  // writer's thread whenever an outcome is ready.
  CallRowWriter(std::unique_ptr<CallRowLink> link, std::vector<DbEndpoint> servers,
                size_t current, Timing timing, std::function<void()> wake);
  ~CallRowWriter();

  CallRowWriter(const CallRowWriter&) = delete;
  CallRowWriter& operator=(const CallRowWriter&) = delete;

  // Starts the writer's thread, which takes no signals. False when no
  // thread can be made: then Submit runs each write itself, and its caller
  // waits for it.
  bool Start();

  // Hands the write of `state`; returns its number (1, 2, ...).
  uint64_t Submit(CallState state);

  // The outcome of the writes done since the last call, if any: the newest
  // write's, or the first that ended the call.
  std::optional<Outcome> TakeOutcome();

  // No more attempts: a statement in progress still finishes (within
  // PEERGATE_DB_TIMEOUT), then the thread ends and the connection is
  // closed. Submit must not be called after it.
  void Stop();

 private:
  struct Write {
    uint64_t number;
    CallState state;
  };

  static void* RunThread(void* writer);
  void Run();
  // One write, with its retries; false when the call has to end.
  bool Perform(Write* write);
  // Retries a write that failed for a transient reason while the grace
  // lasts; the last attempt's result.
  StatusWriteResult Retry(Write* write, StatusWriteResult failure);
  // A write handed since `write` was taken replaces it.
  void TakeNewer(Write* write);
  // Waits `ms` unless Stop comes first; false when it did.
  bool Pause(int64_t ms);
  bool Stopping();
  void Report(const Write& write, bool go_on);

  const std::unique_ptr<CallRowLink> link_;
  const std::vector<DbEndpoint> servers_;
  size_t current_;  // the writer's thread's, or the caller's without one
  const Timing timing_;
  const std::function<void()> wake_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  uint64_t submitted_ = 0;
  std::optional<Write> waiting_;
  std::optional<Outcome> outcome_;
  bool stopping_ = false;

  std::optional<pthread_t> thread_;  // the constructing thread's only
};

}  // namespace peergate

#endif  // GATEWAY_STORE_CALL_ROW_WRITER_H_
