/*
 * Runs the port reader and the address check over tables of inputs, with the cases at the edges of
 * each accepted range. The broadcast addresses are fixed in the test, so the results do not depend
 * on the interfaces of the machine that runs it.
 */
#include "gateway/store/call_row_values.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace peergate {
namespace {

TEST(ReadPortColumnTest, TakesPlainDecimalPortsOnly) {
  // 65536 and 70000 stand just past the range and well past it: cut to 16 bits they would come out
  // as 0 and 4464.
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"40000", 40000},
      {"1", 1},
      {"65535", 65535},
      {"0", {}},
      {"65536", {}},
      {"70000", {}},
      {"-5", {}},
      {"-1", {}},
      {"", {}},
      {"abc", {}},
      {"4294967297", {}},
      {"99999999999999999999999", {}},
      // What a looser reading (strtol's) would have run on 8443 or on 1.
      {"  8443", {}},
      {"\t8443", {}},
      {"8443 ", {}},
      {"8443abc", {}},
      {"+8443", {}},
      {"08443", {}},
      {"8443.5", {}},
      {"1e3", {}},
      {"0x20FB", {}},
  };
  for (const auto& [text, port] : cases) {
    EXPECT_EQ(ReadPortColumn(text), port) << "'" << text << "'";
  }
  EXPECT_EQ(ReadPortColumn(nullptr), std::nullopt);
}

// inet_pton stores network byte order, which CheckDeviceAddress expects of the address and of the
// broadcast list.
in_addr Address(const char* text) {
  in_addr address;
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return address;
}

TEST(CheckDeviceAddressTest, OnlyOneHostsAddressIsTaken) {
  const std::vector<in_addr> broadcasts = {Address("198.18.0.3"), Address("10.255.255.255")};
  const std::pair<const char*, DeviceAddressFault> cases[] = {
      {"198.18.0.2", DeviceAddressFault::kNone},
      {"127.0.0.1", DeviceAddressFault::kNone},
      {"223.255.255.254", DeviceAddressFault::kNone},
      {"1.0.0.0", DeviceAddressFault::kNone},
      {"0.0.0.0", DeviceAddressFault::kThisNetwork},
      {"0.1.2.3", DeviceAddressFault::kThisNetwork},
      {"224.0.0.1", DeviceAddressFault::kMulticast},
      {"239.255.255.255", DeviceAddressFault::kMulticast},
      {"240.0.0.1", DeviceAddressFault::kReserved},
      {"255.255.255.254", DeviceAddressFault::kReserved},
      {"255.255.255.255", DeviceAddressFault::kBroadcast},
      {"198.18.0.3", DeviceAddressFault::kBroadcast},
      {"10.255.255.255", DeviceAddressFault::kBroadcast},
  };
  for (const auto& [text, fault] : cases) {
    EXPECT_EQ(CheckDeviceAddress(Address(text), broadcasts), fault) << text;
  }
}

}  // namespace
}  // namespace peergate
