#include "gateway/signalling/per_session_data_echo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A record as the library makes it, zero filled, whose session has opened;
// its areas go with it.
class OpenRecord {
 public:
  OpenRecord() { OpenMessageAreas(&record_); }
  ~OpenRecord() { ReleaseMessageAreas(&record_); }
  OpenRecord(const OpenRecord&) = delete;
  OpenRecord& operator=(const OpenRecord&) = delete;

  per_session_data__echo* get() { return &record_; }
  per_session_data__echo* operator->() { return &record_; }

 private:
  per_session_data__echo record_ = {};
};

std::string Received(per_session_data__echo* record) {
  return reinterpret_cast<const char*>(ReceivedText(record));
}

TEST(AppendFragmentTest, PiecesOfOneMessageArriveOnceJoinedAndTerminated) {
  OpenRecord record;
  EXPECT_EQ(AppendFragment(record.get(), "{\"ev", 4, false), FragmentResult::kIncomplete);
  EXPECT_EQ(AppendFragment(record.get(), "ent\":", 5, false), FragmentResult::kIncomplete);
  EXPECT_EQ(AppendFragment(record.get(), "1}", 2, true), FragmentResult::kComplete);
  EXPECT_EQ(Received(record.get()), "{\"event\":1}");
  EXPECT_EQ(record->rx_len, 11u);
  EXPECT_EQ(record->final_fragment, 1);
}

TEST(AppendFragmentTest, EmptyFinalPieceCompletesTheMessage) {
  OpenRecord record;
  ASSERT_EQ(AppendFragment(record.get(), "abc", 3, false), FragmentResult::kIncomplete);
  EXPECT_EQ(AppendFragment(record.get(), nullptr, 0, true), FragmentResult::kComplete);
  EXPECT_EQ(Received(record.get()), "abc");
}

TEST(AppendFragmentTest, LongestMessageLeavesRoomForItsNul) {
  OpenRecord record;
  const std::string piece(4096, 'x');
  size_t sent = 0;
  while (sent + piece.size() < kMessageAreaBytes - 1) {
    ASSERT_EQ(AppendFragment(record.get(), piece.data(), piece.size(), false),
              FragmentResult::kIncomplete);
    sent += piece.size();
  }
  const size_t rest = kMessageAreaBytes - 1 - sent;
  ASSERT_EQ(AppendFragment(record.get(), piece.data(), rest, true), FragmentResult::kComplete);
  EXPECT_EQ(record->rx_len, kMessageAreaBytes - 1);
  EXPECT_EQ(Received(record.get()).size(), kMessageAreaBytes - 1);
}

TEST(AppendFragmentTest, OversizeMessageIsRefusedWithoutWritingPastTheArea) {
  struct Case {
    const char* name;
    size_t first_piece;
    size_t second_piece;
  };
  const Case cases[] = {
      {"one piece of the whole area", kMessageAreaBytes, 0},
      {"second piece leaves no room for the NUL", kMessageAreaBytes - 100, 100},
      {"second piece far beyond the area", 10, size_t{1} << 40},
  };
  const std::string bytes(kMessageAreaBytes, 'y');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenRecord record;
    const size_t tx_marker_offset = 0;
    record->areas->tx_buf[tx_marker_offset] = 0x5A;
    FragmentResult result =
        AppendFragment(record.get(), bytes.data(), c.first_piece, c.second_piece == 0);
    if (c.second_piece != 0) {
      ASSERT_EQ(result, FragmentResult::kIncomplete);
      const uint32_t gathered = record->rx_len;
      result = AppendFragment(record.get(), bytes.data(), c.second_piece, true);
      EXPECT_EQ(record->rx_len, gathered);
    }
    EXPECT_EQ(result, FragmentResult::kTooBig);
    // The send area follows the receive area directly.
    EXPECT_EQ(record->areas->tx_buf[tx_marker_offset], 0x5A);
  }
}

TEST(AppendFragmentTest, MissingRecordAreasOrBytesAreRefused) {
  OpenRecord record;
  per_session_data__echo not_open = {};
  EXPECT_EQ(AppendFragment(nullptr, "a", 1, true), FragmentResult::kInvalid);
  EXPECT_EQ(AppendFragment(&not_open, "a", 1, true), FragmentResult::kInvalid);
  EXPECT_EQ(AppendFragment(record.get(), nullptr, 1, true), FragmentResult::kInvalid);
}

TEST(StageOutgoingTextTest, WholeAreaFitsAndLongerTextIsNotCut) {
  OpenRecord record;
  size_t length = 0;
  const std::string fits(kMessageAreaBytes, 'a');
  ASSERT_EQ(StageOutgoingText(record.get(), fits.c_str(), &length), 0);
  EXPECT_EQ(length, kMessageAreaBytes);
  EXPECT_EQ(std::memcmp(OutgoingPayload(record.get()), fits.data(), fits.size()), 0);

  length = 7;
  const std::string too_long(kMessageAreaBytes + 1, 'b');
  EXPECT_EQ(StageOutgoingText(record.get(), too_long.c_str(), &length), -1);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(OutgoingPayload(record.get())[0], 'a');
}

TEST(StageOutgoingTextTest, MissingArgumentsAreRefused) {
  OpenRecord record;
  per_session_data__echo not_open = {};
  size_t length = 0;
  EXPECT_EQ(StageOutgoingText(nullptr, "x", &length), -1);
  EXPECT_EQ(StageOutgoingText(&not_open, "x", &length), -1);
  EXPECT_EQ(StageOutgoingText(record.get(), nullptr, &length), -1);
  EXPECT_EQ(StageOutgoingText(record.get(), "x", nullptr), -1);
}

}  // namespace
