/*
 * Drives a real CallRowWriter, thread included, over a link that plays back scripted results
 * instead of talking to a database. A test hands in one script for writes and one for connects,
 * submits states, and waits for the outcome that the writer's wake callback announces. It then
 * compares the states written, the servers tried and the lines logged. Where the order of two
 * threads matters, the link holds the writer's thread inside a call until the test releases it.
 */
#include "gateway/store/call_row_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace peergate {
namespace {

using Kind = StatusWriteResult::Kind;

// In a connect script this stands for a connection that was made.
const StatusWriteResult kWritten{Kind::kWritten, 0, "", ""};
// A failure with a statement ends in the kQueryFailed line; one with an empty statement, as
// kRefused, ends in the kConnectFailed line.
const StatusWriteResult kLost{Kind::kFailed, 2013, "Lost connection to server during query",
                              "update IpCall set webrtcStatus = 'running' ..."};
const StatusWriteResult kRefused{Kind::kFailed, 2003, "Can't connect to server on 'b' (111)", ""};
// Not a transient error, so even a long grace brings no retry.
const StatusWriteResult kDenied{Kind::kFailed, 1142, "UPDATE command denied to user",
                                "update IpCall set webrtcStatus = 'running' ..."};

// The fixture starts the writer at index 0, so the first retry goes to b, then to c, and then
// round to a.
const std::vector<DbEndpoint> kServers = {{"a", 3306}, {"b", 3306}, {"c", 3306}};

// A link that answers from scripts (the last answer repeats) and keeps what
// it was asked; a write can be held until the test lets it go.
class ScriptedLink : public CallRowLink {
 public:
  // Kept outside the link because the writer owns the link and destroys it: the test can still
  // read what happened, the closing included, after the writer is gone.
  struct Record {
    std::vector<CallState> written;
    std::vector<std::string> reconnects;
    bool closed = false;
  };

  ScriptedLink(std::deque<StatusWriteResult> writes, std::deque<StatusWriteResult> connects,
               Record* record)
      : writes_(std::move(writes)), connects_(std::move(connects)), record_(record) {}

  // The next WriteStatus (or Reconnect) waits until Release.
  void HoldNextWrite() {
    // Set before Submit, or the writer's thread may be through the call before the hold takes
    // effect.
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  void HoldNextReconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_reconnect_ = true;
  }
  void WaitUntilHeld() {
    // Returns once the writer's thread is inside the held call, so that whatever the test does
    // next falls in the middle of it.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    hold_reconnect_ = false;
    changed_.notify_all();
  }

  StatusWriteResult WriteStatus(CallState state) override {
    // The wait gives up the mutex, so Release can get in while the writer's thread stands here.
    // The state is recorded before the wait: a held write already counts as made.
    std::unique_lock<std::mutex> lock(mutex_);
    record_->written.push_back(state);
    held_ = hold_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    held_ = false;
    return Next(&writes_);
  }
  bool Reconnect(const DbEndpoint& server, StatusWriteResult* failure) override {
    std::unique_lock<std::mutex> lock(mutex_);
    record_->reconnects.push_back(server.host);
    held_ = hold_reconnect_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_reconnect_; });
    held_ = false;
    // Set for a refused connection too, since Where names the server tried last.
    where_ = server.host + ":" + std::to_string(server.port);
    *failure = Next(&connects_);
    // The result is filled in on success as well; the writer reads it only after a false.
    return failure->kind == Kind::kWritten;
  }
  std::string Where() const override { return where_; }
  void Close() override { record_->closed = true; }

 private:
  // The script must hold at least one answer. {kLost, kWritten} gives kLost once and kWritten from
  // then on, while {kLost} fails for as long as it is asked.
  static StatusWriteResult Next(std::deque<StatusWriteResult>* script) {
    const StatusWriteResult next = script->front();
    if (script->size() > 1) script->pop_front();
    return next;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool hold_reconnect_ = false;
  bool held_ = false;
  std::deque<StatusWriteResult> writes_;
  std::deque<StatusWriteResult> connects_;
  Record* record_;
  std::string where_ = "a:3306";
};

class CallRowWriterTest : public ::testing::Test {
 protected:
  // A started writer over a scripted link; `link_` stays usable.
  CallRowWriter& Writer(std::deque<StatusWriteResult> writes,
                        std::deque<StatusWriteResult> connects, int64_t grace_ms,
                        int64_t pause_ms = 20) {
    auto link = std::make_unique<ScriptedLink>(std::move(writes), std::move(connects), &record_);
    // Taken before the move, since the writer owns the link afterwards. The pointer is good until
    // the writer is destroyed.
    link_ = link.get();
    writer_.emplace(std::move(link), kServers, 0, CallRowWriter::Timing{grace_ms, pause_ms},
                    [this] {
                      std::lock_guard<std::mutex> lock(mutex_);
                      ++wakes_;
                      woken_.notify_all();
                    });
    EXPECT_TRUE(writer_->Start());
    return *writer_;
  }

  // The next outcome, waited for.
  CallRowWriter::Outcome NextOutcome() {
    // Fixed once for the whole wait, so that repeated wakes do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      if (auto outcome = writer_->TakeOutcome()) return *outcome;
      std::unique_lock<std::mutex> lock(mutex_);
      if (woken_.wait_until(lock, deadline) == std::cv_status::timeout) {
        ADD_FAILURE() << "no outcome";
        return {0, false};
      }
    }
  }

  std::vector<std::string> Texts(const webrtc::LogCapture& log) {
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) texts.push_back(line.text);
    return texts;
  }

  ScriptedLink::Record record_;
  ScriptedLink* link_ = nullptr;
  std::optional<CallRowWriter> writer_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

// Covers both conditions for a retry, one at a time: a transient error without a grace, and a
// grace with an error that is not transient.
TEST_F(CallRowWriterTest, WriteThatFailsForGoodEndsTheCallAtOnce) {
  struct Case {
    const char* name;
    int64_t grace_ms;
    StatusWriteResult failure;
  };
  const Case cases[] = {
      {"no grace, lost connection", 0, kLost},
      {"grace, missing grant", 15000, kDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = {};
    webrtc::LogCapture log;
    // The connect script would let a retry connect, so a needless one would show up in the
    // reconnects. Each case has a new writer, whose numbers start at 1.
    Writer({c.failure}, {kWritten}, c.grace_ms).Submit(CallState::kRunning);
    const CallRowWriter::Outcome outcome = NextOutcome();
    EXPECT_EQ(outcome.write, 1u);
    EXPECT_FALSE(outcome.go_on);
    EXPECT_TRUE(record_.reconnects.empty());
    // The line the gateway has always written for a failed statement.
    EXPECT_EQ(Texts(log), (std::vector<std::string>{std::string(kQueryFailed) + c.failure.error +
                                                    kQueryFailedStatement + c.failure.statement}));
    // Destroying the writer joins its thread and closes the link, so nothing else touches the
    // record when the next case clears it.
    writer_.reset();
    EXPECT_TRUE(record_.closed);
  }
}

// Three attempts: the write on a is lost, b refuses the connection, and c connects and takes the
// write. The state is written only twice, because a refused connection never gets as far as
// WriteStatus. The first failure counts as a's turn in the round, so c completes it and no pause
// comes in between.
TEST_F(CallRowWriterTest, TransientFailureIsRetriedOnTheNextServersUntilAWriteSucceeds) {
  webrtc::LogCapture log;
  Writer({kLost, kWritten}, {kRefused, kWritten}, 15000).Submit(CallState::kRunning);
  const CallRowWriter::Outcome outcome = NextOutcome();
  EXPECT_TRUE(outcome.go_on);
  EXPECT_EQ(record_.reconnects, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(record_.written, (std::vector<CallState>{CallState::kRunning, CallState::kRunning}));
  // The writer logs before it reports, so both lines are there once the outcome is.
  const std::vector<std::string> texts = Texts(log);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], std::string(kStatusWriteFailed) + kLost.error + kStatusWriteFailedOn +
                          "a:3306" + kStatusWriteRetrying + "15" + kStatusWriteRetryingGrace);
  EXPECT_TRUE(texts[1].starts_with(kStatusWrittenAgain)) << texts[1];
  EXPECT_TRUE(texts[1].ends_with(std::string(kStatusWrittenAgainAttempts) + "3" +
                                 kStatusWrittenAgainOn + "c:3306"))
      << texts[1];
  // The next write goes on from where the last one succeeded.
  writer_->Submit(CallState::kRunning);
  EXPECT_TRUE(NextOutcome().go_on);
  // The writer stays on c: still the two reconnects of the first write.
  EXPECT_EQ(record_.reconnects.size(), 2u);
}

TEST_F(CallRowWriterTest, WriteStillFailingWhenTheGraceRunsOutEndsTheCall) {
  webrtc::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  Writer({kLost}, {kRefused}, 300).Submit(CallState::kRunning);
  EXPECT_FALSE(NextOutcome().go_on);
  // The clock starts before the write is handed over, and the grace only when the write fails, so
  // the whole grace lies within the measured time.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // Round after round of the list, each from the server after the last one.
  ASSERT_GE(record_.reconnects.size(), 4u);
  // Only the first four are compared, as the number of rounds that fit into the grace depends on
  // timing. The pause falls between c and a.
  EXPECT_EQ(std::vector<std::string>(record_.reconnects.begin(), record_.reconnects.begin() + 4),
            (std::vector<std::string>{"b", "c", "a", "b"}));
  const std::vector<std::string> texts = Texts(log);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(kStatusWriteFailed)) << texts[0];
  // The last attempt decides the line: it was a refused connection, not the lost statement that
  // began the retries.
  EXPECT_EQ(texts[1], kConnectFailed + kRefused.error);
}

// The grace of 300 ms runs out while b is held, so b's attempt counts as its last turn. c is then
// refused, and a connects and takes the write.
TEST_F(CallRowWriterTest, EachServerHasALastTurnAfterTheGrace) {
  // b waits out its timeout past the grace; c and a, the one that failed
  // first and is back by then, still have their turns.
  CallRowWriter& writer = Writer({kLost, kWritten}, {kRefused, kRefused, kWritten}, 300);
  link_->HoldNextReconnect();
  writer.Submit(CallState::kRunning);
  link_->WaitUntilHeld();
  // The grace began before the reconnect was held, so 400 ms from here is past its end.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  link_->Release();
  EXPECT_TRUE(NextOutcome().go_on);
  EXPECT_EQ(record_.reconnects, (std::vector<std::string>{"b", "c", "a"}));
}

// The retry does reach the database on b, but finds no row. Retry logs its closing line only for a
// write that was made or a call that had ended, which leaves this one to Perform.
TEST_F(CallRowWriterTest, RowGoneOnARetryHasOnlyItsOwnLine) {
  webrtc::LogCapture log;
  Writer({kLost, {Kind::kRowGone, 0, "", ""}}, {kWritten}, 15000).Submit(CallState::kRunning);
  EXPECT_FALSE(NextOutcome().go_on);
  const std::vector<std::string> texts = Texts(log);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(kStatusWriteFailed)) << texts[0];
  EXPECT_EQ(texts[1], kCallRowGone);
}

// The failure has no statement, so the last line is the one for a failed connection, which carries
// the note on the limit.
TEST_F(CallRowWriterTest, ConnectionLimitIsNamedInBothLines) {
  const StatusWriteResult too_many{Kind::kFailed, 1040, "Too many connections", ""};
  const std::string limit =
      "; the server's connection limit (max_connections) is reached: it needs one connection "
      "for every call at once, besides its other clients";
  webrtc::LogCapture log;
  Writer({too_many}, {too_many}, 100).Submit(CallState::kRunning);
  EXPECT_FALSE(NextOutcome().go_on);
  const std::vector<std::string> texts = Texts(log);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with(std::string(kStatusWriteFailed) + too_many.error +
                                   kStatusWriteFailedOn))
      << texts[0];
  EXPECT_TRUE(texts[0].ends_with(kStatusWriteRetryingGrace + limit)) << texts[0];
  EXPECT_EQ(texts[1], kConnectFailed + too_many.error + limit);
}

// Neither result is a failure of the database, so the grace of 15 seconds does not come into play.
// An ended call is a normal end and logs nothing; a missing row logs one line.
TEST_F(CallRowWriterTest, CallEndedOrRowGoneIsNotRetried) {
  const std::pair<StatusWriteResult, std::vector<std::string>> cases[] = {
      {{Kind::kCallEnded, 0, "", ""}, {}},
      {{Kind::kRowGone, 0, "", ""}, {kCallRowGone}},
  };
  for (const auto& [result, lines] : cases) {
    record_ = {};
    webrtc::LogCapture log;
    Writer({result}, {kWritten}, 15000).Submit(CallState::kRunning);
    EXPECT_FALSE(NextOutcome().go_on);
    EXPECT_TRUE(record_.reconnects.empty());
    EXPECT_EQ(Texts(log), lines);
    writer_.reset();
  }
}

// Write 1 is held in the link, write 2 waits, and write 3 takes its place. Write 2 never reaches
// the link and has no outcome of its own; the outcome of write 3 covers it.
TEST_F(CallRowWriterTest, WritesHandedWhileOneRunsLeaveOnlyTheNewestWaiting) {
  CallRowWriter& writer = Writer({kWritten}, {kWritten}, 0);
  link_->HoldNextWrite();
  EXPECT_EQ(writer.Submit(CallState::kReady), 1u);
  // Write 1 must have been taken from the waiting place by now, or write 2 would replace it before
  // it ran.
  link_->WaitUntilHeld();
  EXPECT_EQ(writer.Submit(CallState::kRunning), 2u);
  EXPECT_EQ(writer.Submit(CallState::kIdle), 3u);
  // The loop does not wait for the database.
  EXPECT_FALSE(writer.TakeOutcome().has_value());
  link_->Release();
  // This may be the outcome of write 1, or already that of write 3, which replaces one that nobody
  // has taken yet.
  CallRowWriter::Outcome outcome = NextOutcome();
  while (outcome.write < 3) outcome = NextOutcome();
  EXPECT_TRUE(outcome.go_on);
  EXPECT_EQ(record_.written, (std::vector<CallState>{CallState::kReady, CallState::kIdle}));
}

// Write 2 arrives while write 1 is still in the link. Write 1 then fails, and the retry picks up
// write 2 after it has reconnected, so the outcome bears the number 2 and kReady is not written
// again.
TEST_F(CallRowWriterTest, RetryWritesTheNewestStateHandedMeanwhile) {
  CallRowWriter& writer = Writer({kLost, kWritten}, {kWritten}, 15000);
  link_->HoldNextWrite();
  writer.Submit(CallState::kReady);
  link_->WaitUntilHeld();
  writer.Submit(CallState::kRunning);
  link_->Release();
  const CallRowWriter::Outcome outcome = NextOutcome();
  EXPECT_EQ(outcome.write, 2u);
  EXPECT_TRUE(outcome.go_on);
  EXPECT_EQ(record_.written, (std::vector<CallState>{CallState::kReady, CallState::kRunning}));
}

// b and c refuse at once, which normally leaves the writer in its 200 ms pause when Stop comes.
// Stop wakes it from there; otherwise the retries would go on for the grace of 60 seconds.
TEST_F(CallRowWriterTest, StopEndsTheRetriesAndClosesTheConnection) {
  CallRowWriter& writer = Writer({kLost}, {kRefused}, 60000, 200);
  writer.Submit(CallState::kRunning);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto stopping = std::chrono::steady_clock::now();
  writer.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));
  EXPECT_TRUE(record_.closed);
}

// The connection to b succeeds, but the writer looks for a stop before it writes, so the row sees
// only the first attempt. The write script would have accepted a second one.
TEST_F(CallRowWriterTest, NothingIsWrittenAfterAStopThatCameDuringAReconnect) {
  CallRowWriter& writer = Writer({kLost, kWritten}, {kWritten}, 60000);
  link_->HoldNextReconnect();
  writer.Submit(CallState::kRunning);
  link_->WaitUntilHeld();
  // Stop joins the writer's thread, which is held in the link. Called on the test's own thread it
  // would never return, as the Release comes after it.
  std::thread stopping([&writer] { writer.Stop(); });
  // Stop has told the thread before it waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  link_->Release();
  stopping.join();
  // The join makes the record final: the writer's thread has ended and the link is closed.
  EXPECT_EQ(record_.reconnects.size(), 1u);
  EXPECT_EQ(record_.written, (std::vector<CallState>{CallState::kRunning}));
  EXPECT_TRUE(record_.closed);
}

}  // namespace
}  // namespace peergate
