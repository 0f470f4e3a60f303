/*
 * Loads recorded decoder states from a flat binary file, with a JSON index naming each record, and
 * finds the first difference between two states. The record size derived from the layout constants
 * must match both the index and the file length before anything is parsed. A cursor then takes
 * each record in stored order: state before, state after, float output, 16-bit output. Values are
 * copied as raw bytes, so the host must share the file's byte order and float format.
 */
#include "celt/testing/concealment_records.h"

#include <cstring>

#include "celt/testing/vectors.h"

namespace celt081::testing {
namespace {

constexpr int kMemory = kMaxPeriod + 120;  // out_mem of the 480-sample mode, as stored
// Two 32-bit counters, out_mem, one deemph_mem float and the LPC coefficients. read_side must
// consume exactly this many bytes, or the second side and the PCM shift.
constexpr size_t kSideBytes = 8 + 4 * kMemory + 4 + 4 * kLpcOrder;
constexpr size_t kRecordBytes = 2 * kSideBytes + 4 * kRecordFrameSize + 2 * kRecordFrameSize;

// Has no end check, so the size test in read_concealment_records must come first. It borrows the
// bytes, which have to outlive it.
class Reader {
 public:
  explicit Reader(const unsigned char* at) : at_(at) {}
  template <typename T>
  void read(T* values, size_t count) {
    std::memcpy(values, at_, sizeof(T) * count);
    at_ += sizeof(T) * count;
  }

 private:
  const unsigned char* at_;
};

void read_side(Reader& reader, ConcealmentSide* side) {
  int32_t counts[2];
  reader.read(counts, 2);
  side->loss.loss_count = counts[0];
  side->loss.period = counts[1];
  reader.read(side->signal.out_mem, kMemory);
  reader.read(&side->signal.deemph_mem, 1);
  reader.read(side->loss.lpc, kLpcOrder);
}

// Compares bit patterns, so two NaNs with the same bits match. *at is written only on a mismatch.
bool same_words(const float* a, const float* b, int n, int* at) {
  for (int i = 0; i < n; i++) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      *at = i;
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<ConcealmentRecord> read_concealment_records() {
  const std::vector<unsigned char> bytes = read_bytes(vector_path("plc/states.bin"));
  const Json::Value index = read_json(vector_path("plc/states.json"));
  const Json::Value& entries = index["records"];
  // An absent index file also ends here, since a null value gives no entries.
  if (index["record_bytes"].asUInt64() != kRecordBytes || entries.empty() ||
      bytes.size() != entries.size() * kRecordBytes) {
    return {};
  }
  std::vector<ConcealmentRecord> records(entries.size());
  for (Json::ArrayIndex r = 0; r < entries.size(); r++) {
    ConcealmentRecord& record = records[r];
    record.name = entries[r]["stream"].asString() + " " + entries[r]["pattern"].asString() +
                  " frame " + std::to_string(entries[r]["frame"].asInt());
    Reader reader(bytes.data() + r * kRecordBytes);
    read_side(reader, &record.in);
    read_side(reader, &record.out);
    reader.read(record.pcm_float, kRecordFrameSize);
    reader.read(record.pcm, kRecordFrameSize);
  }
  return records;
}

std::string compare_states(const ConcealmentSide& ours, const ConcealmentSide& reference) {
  if (ours.loss.loss_count != reference.loss.loss_count) return "loss_count";
  if (ours.loss.period != reference.loss.period) return "period";
  int at = 0;
  if (!same_words(ours.loss.lpc, reference.loss.lpc, kLpcOrder, &at)) {
    return "lpc[" + std::to_string(at) + "]";
  }
  if (!same_words(ours.signal.out_mem, reference.signal.out_mem, kMaxPeriod + kMaxOverlap, &at)) {
    return "out_mem[" + std::to_string(at) + "]";
  }
  if (!same_words(&ours.signal.deemph_mem, &reference.signal.deemph_mem, 1, &at)) {
    return "deemph_mem";
  }
  return {};
}

}  // namespace celt081::testing
