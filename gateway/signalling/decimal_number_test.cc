/*
 * Checks ParseDecimal at its bounds, on text that is not purely digits, and under both rules for
 * leading zeros. Each refusal must also leave the output as it was.
 */
#include "gateway/signalling/decimal_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace peergate {
namespace {

TEST(ParseDecimalTest, DigitsUpToTheHighestOnly) {
  struct Case {
    const char* text;
    uint64_t highest;
    std::optional<uint64_t> value;  // none: refused
  };
  // At UINT64_MAX the last digit decides: for 5, (highest - 5) / 10 equals the 1844674407370955161
  // read so far and passes; for 6 it is one less, so the number is refused before it can wrap.
  const Case cases[] = {
      {"0", 10, 0},
      {"00042", 100, 42},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      // One more digit would wrap around to a small number.
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
      {"9", 8, std::nullopt},
      {"", 10, std::nullopt},
      {"-5", 10, std::nullopt},
      {"+5", 10, std::nullopt},
      {" 5", 10, std::nullopt},
      {"5 ", 10, std::nullopt},
      {"5s", 10, std::nullopt},
      {"0x5", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 7, so finding it afterwards shows that a refusal wrote nothing.
    uint64_t value = 7;
    EXPECT_EQ(ParseDecimal(c.text, c.highest, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(7));
  }
  EXPECT_FALSE(ParseDecimal("5", 10, nullptr));
}

TEST(ParseDecimalTest, OneTextPerNumberWhenLeadingZerosAreRefused) {
  // A lone "0" is the one text that may start with a zero, as the rule applies from two characters
  // on.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0}, {"8443", 8443}, {"08443", std::nullopt}, {"00", std::nullopt},
      {"042", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    uint64_t value = 7;
    EXPECT_EQ(ParseDecimal(text, 65535, &value, LeadingZeros::kRefused), expected.has_value());
    EXPECT_EQ(value, expected.value_or(7));
  }
}

}  // namespace
}  // namespace peergate
