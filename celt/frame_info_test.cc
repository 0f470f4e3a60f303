/*
 * Decodes four frames given in hex and compares their printed side information and bit position
 * with known results. A second test covers null pointers, lengths out of range and the shortest
 * frame that is accepted.
 */
#include "celt/frame_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "celt/celt.h"

namespace celt081 {
namespace {

// Takes two digits at a time, so "f98e" gives 249 and 142. An odd last digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit.
std::vector<unsigned char> from_hex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t k = 0; k + 1 < hex.size(); k += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  }
  return bytes;
}

// Worked frames of the original: an intra transient frame with time-domain
// shaping, an inter frame, MDCT weighting, and a random pitch frame.
TEST(FrameInfo, ReadsTheOriginalsSideInformation) {
  struct Case {
    const char* hex;
    const char* expected;
    int tell;
  };
  // Each string has 64 digits, a 32-byte frame, so the energy budget is 4 * 32 - 8 = 120, well
  // above the expected positions of 30 to 63.
  const Case cases[] = {
      {"f98e543a24410f06740347328cd17cd4bbfcd179c6205c3bb23f4b090a49dab7",
       "intra=1 pitch=0 transient=1 fold=1 shift=3 time=119 weight_shift=0 weight_pos=0 "
       "qi=0,-1,3,0,-2,1,0,-2,2,-1,1,0,0,0,-2,0,0,0,0,0,0",
       59},
      {"1db0f623a3b2e616b26a1d095878c82d9eaa855bca5a14c802b73bfe7eb6c3f8",
       "intra=0 pitch=0 transient=0 fold=1 qi=1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1,-2,0,-1,0,0", 30},
      {"f425114de6652cc6b9e36dcd06bb1ba9ac0aaa9f44049910a8923e354004efa8",
       "intra=1 pitch=0 transient=1 fold=1 shift=0 time=0 weight_shift=2 weight_pos=1 "
       "qi=-1,2,0,2,-1,1,0,-1,1,0,1,0,1,0,0,1,0,0,1,0,1",
       51},
      {"a6c9753ee0f9fa09b3c14c4ec8a82397f692ea1bf9b47f2ad872651da12189ad",
       "intra=0 pitch=1 transient=0 fold=0 pitch_index=179 gain_id=14 "
       "qi=2,0,-2,1,1,0,1,0,-2,0,2,0,0,1,0,-1,0,1,0,0,1",
       63},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> frame = from_hex(c.hex);
    FrameSideInfo info;
    ASSERT_EQ(read_frame_side_info(frame.data(), static_cast<int>(frame.size()), &info), CELT_OK);
    EXPECT_EQ(describe_frame_side_info(info), c.expected);
    // The printed line leaves out tell, so it needs a check of its own.
    EXPECT_EQ(info.tell, c.tell) << c.hex;
  }
}

TEST(FrameInfo, RefusesWhatIsNotAFrame) {
  const unsigned char byte = 0x55;
  FrameSideInfo info;
  EXPECT_EQ(read_frame_side_info(nullptr, 32, &info), CELT_BAD_ARG);
  EXPECT_EQ(read_frame_side_info(&byte, 0, &info), CELT_CORRUPTED_DATA);
  // Only one byte exists behind the pointer, so the length must be refused before any data is
  // read.
  EXPECT_EQ(read_frame_side_info(&byte, kMaxFrameBytes + 1, &info), CELT_CORRUPTED_DATA);
  EXPECT_EQ(read_frame_side_info(&byte, 1, nullptr), CELT_BAD_ARG);
  // One byte is a frame: the budget is gone before the first energy.
  ASSERT_EQ(read_frame_side_info(&byte, 1, &info), CELT_OK);
  // With len = 1 the budget is 4 - 8 = -4, so every step must carry the marker for an exhausted
  // budget.
  for (int i = 0; i < info.nbEBands; i++) EXPECT_EQ(info.qi[i], -1);
}

}  // namespace
}  // namespace celt081
