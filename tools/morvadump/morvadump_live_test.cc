// Live captures on the loopback interface of a network namespace made for
// the test, so that no other traffic reaches the capture and none leaves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "device_link/link_format.h"
#include "tools/morvadump/testing/child_process.h"
#include "tools/morvadump/testing/test_frames.h"

namespace morvadump::testing {
namespace {

const std::string kProgram = MORVADUMP_PATH;
constexpr uint16_t kDevicePort = device_link::kDefaultAudioPort;

// Moves the calling process into a new network namespace and brings lo up there, because a new
// namespace starts with its loopback interface down. Returns false when the kernel refuses or lo
// cannot be brought up; the fixture then skips the test.
bool enter_loopback_only_namespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int control = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first so that IFF_UP is added to those already set. The comma operator
  // makes that change between the two calls, and a failed read skips the write.
  const bool up = ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &request) == 0);
  close(control);
  return up;
}

// Nothing has to listen on the port: the capture sees the datagram as it passes through lo.
void send_datagram(uint16_t port, const Bytes& payload) {
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(sender);
}

class MorvadumpLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!enter_loopback_only_namespace()) {
      GTEST_SKIP() << "needs permission to make a network namespace";
    }
    for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = static_cast<uint8_t>(i);
    // Other bytes than frame_, for the datagrams to the neighbouring port, which must not be
    // printed.
    other_frame_.assign(device_link::kCeltFrameBytes, 0xee);
  }

  // The capture is open some time after the program starts, so the
  // datagrams are sent until the first line shows; each gives its line at
  // once, without waiting for more traffic.
  void SendUntilPrinted(ChildProcess* morvadump) {
    const std::string expected_text = printed_text(audio_datagram(frame_), false);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // The unwanted datagram goes first in each round, so the output is likely to hold its line
      // as well if the port filter lets it through.
      send_datagram(kDevicePort + 1, audio_datagram(other_frame_));
      send_datagram(kDevicePort, audio_datagram(frame_));
      // 100 rounds of up to 100 ms each make the 10 s that the failure text names.
      if (morvadump->ReadUntil(expected_text, 100)) return;
    }
    ADD_FAILURE() << "no line within 10 s; output so far:\n" << morvadump->out();
  }

  void ExpectOnlyPort8208Lines(const std::string& out, const std::string& header) {
    ASSERT_EQ(out.substr(0, header.size()), header);
    // The microseconds are printed without leading zeros, hence one to six digits. Length 56 is
    // the UDP length, 8 header bytes included. The group catches the rest of the line with its
    // newline, as printed_text is compared with it.
    const std::regex line_start(
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{1,6}  127\\.0\\.0\\.1 "
        "->127\\.0\\.0\\.1  len 56 (.*\n)");
    const std::string expected_text = printed_text(audio_datagram(frame_), false);
    size_t start = header.size();
    int lines = 0;
    // Only lines that end in a newline are judged, so a last line cut off by the kill does not
    // count.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = out.substr(start, end + 1 - start);
      std::smatch parts;
      EXPECT_TRUE(std::regex_match(line, parts, line_start)) << line;
      EXPECT_EQ(parts.size() > 1 ? parts[1].str() : "", expected_text);
      ++lines;
    }
    // Without this, output that holds nothing after the header would pass, as the loop would not
    // run at all.
    EXPECT_GE(lines, 1);
  }

  Bytes frame_ = Bytes(device_link::kCeltFrameBytes);
  Bytes other_frame_;
};

size_t count_lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(MorvadumpLiveTest, PrintsEachDatagramOnLoopbackAtOnceAndKeepsUpWithBursts) {
  ChildProcess morvadump;
  ASSERT_TRUE(morvadump.Start(kProgram, {"-s", "127.0.0.1", "-i", "lo"}));
  SendUntilPrinted(&morvadump);
  const size_t burst = 100;
  // The header lines are in the count on both sides: two of them and one datagram line give 3, so
  // the burst must bring it to 103.
  const size_t expected_lines = count_lines(morvadump.out()) + burst;
  for (size_t i = 0; i < burst; ++i) send_datagram(kDevicePort, audio_datagram(frame_));
  EXPECT_TRUE(morvadump.ReadUntil(
      [&](const std::string& out) { return count_lines(out) >= expected_lines; }, 5000))
      << count_lines(morvadump.out()) << " lines of " << expected_lines;
  // A live capture does not end by itself, so the program is killed before its whole output is
  // judged.
  morvadump.Kill();
  morvadump.Wait(5000);
  ExpectOnlyPort8208Lines(morvadump.out(), "source ip 127.0.0.1\nListen on interface lo\n");
}

TEST_F(MorvadumpLiveTest, DefaultDeviceIsTheFirstListedWithCookedFrames) {
  // With only lo in the namespace the first device libpcap lists is "any",
  // whose frames carry the Linux cooked capture header.
  ChildProcess morvadump;
  ASSERT_TRUE(morvadump.Start(kProgram, {"-i", ""}));
  SendUntilPrinted(&morvadump);
  morvadump.Kill();
  morvadump.Wait(5000);
  // The same line check as for lo: the cooked header must leave no trace in what is printed.
  ExpectOnlyPort8208Lines(morvadump.out(), "Listen on interface any\n");
}

}  // namespace
}  // namespace morvadump::testing
