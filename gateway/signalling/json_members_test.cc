/*
 * Fixes how each JSON type converts when a member is read as a string, an int or a raw value, and
 * that a refused read leaves its output alone. Each conversion case puts one value under "m" in a
 * parsed object, so the types are those the JSON reader really produces.
 */
#include "gateway/signalling/json_members.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <optional>
#include <string>

namespace peergate {
namespace {

// A parse failure is reported but does not stop the test, which goes on with whatever value is
// left.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value, true)) << text;
  return value;
}

TEST(GetStringFromJsonObjectTest, MemberTypes) {
  struct Case {
    const char* member;  // JSON text of the "m" member
    std::optional<std::string> expected;
  };
  // 3.0 gives "3" because a double with an integral value in range counts as an int. 4294967295 is
  // too big for int and is read as unsigned, while 1e20 fits neither and is printed with %g.
  const Case cases[] = {
      {"\"text\"", "text"},   {"\"\"", ""},         {"true", "true"},
      {"false", "false"},     {"-12", "-12"},       {"4294967295", "4294967295"},
      {"3.0", "3"},           {"3.5", "3.5"},       {"1e20", "1e+20"},
      {"null", std::nullopt}, {"[]", std::nullopt}, {"[\"a\"]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const Json::Value object = Parse(std::string("{\"m\":") + c.member + "}");
    std::string out = "untouched";
    EXPECT_EQ(GetStringFromJsonObject(object, "m", &out), c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or("untouched"));
  }
}

TEST(GetIntFromJsonObjectTest, MemberTypes) {
  struct Case {
    const char* member;
    std::optional<int> expected;
  };
  // Strings are held to stricter rules than numbers: "1.5" is refused, yet the number 3.7 is cut
  // to 3. A minus raises the highest magnitude from 2147483647 to 2147483648, so the lowest int
  // can be read from a string and one below it cannot.
  const Case cases[] = {
      {"\"0\"", 0},
      {"\"-2147483648\"", -2147483648},
      {"\"2147483647\"", 2147483647},
      {"\"007\"", 7},
      {"\"-2147483649\"", std::nullopt},
      // Only what every other number the gateway reads may look like.
      {"\" 7\"", std::nullopt},
      {"\"+7\"", std::nullopt},
      {"\"- 7\"", std::nullopt},
      {"\"--7\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"\"1e3\"", std::nullopt},
      {"\"0x\"", std::nullopt},
      {"\"7 \"", std::nullopt},
      {"\"7\\u0000x\"", std::nullopt},  // nothing after the digits, a NUL neither
      {"\"\"", std::nullopt},
      {"\"2147483648\"", std::nullopt},
      {"\"1.5\"", std::nullopt},
      {"5", 5},
      {"-5", -5},
      {"3.7", 3},
      {"-3.7", -3},
      {"true", 1},
      {"false", 0},
      {"null", 0},
      {"2147483648", std::nullopt},
      {"4294967296.0", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const Json::Value object = Parse(std::string("{\"m\":") + c.member + "}");
    // Not 0, which null and false give, so a refused read can be told from those.
    int out = 99;
    EXPECT_EQ(GetIntFromJsonObject(object, "m", &out), c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or(99));
  }
}

TEST(GetValueFromJsonObjectTest, AnyMemberIncludingNull) {
  const Json::Value object = Parse("{\"n\":null,\"a\":[1]}");
  // Holds 5 beforehand, so that finding null shows the member was copied over it.
  Json::Value out(5);
  ASSERT_TRUE(GetValueFromJsonObject(object, "n", &out));
  EXPECT_TRUE(out.isNull());
  ASSERT_TRUE(GetValueFromJsonObject(object, "a", &out));
  EXPECT_EQ(out, Parse("[1]"));
}

TEST(JsonMembersTest, NothingIsReadFromMissingMembersOrNonObjects) {
  // The second holder is a string equal to the key itself, which still does not count as having
  // that member.
  const Json::Value holders[] = {Parse("{\"other\":1}"), Parse("\"m\""), Parse("[1]"), Parse("42"),
                                 Json::Value()};
  for (const Json::Value& holder : holders) {
    std::string text;
    int number = 0;
    Json::Value value;
    EXPECT_FALSE(GetStringFromJsonObject(holder, "m", &text));
    EXPECT_FALSE(GetIntFromJsonObject(holder, "m", &number));
    EXPECT_FALSE(GetValueFromJsonObject(holder, "m", &value));
  }
  // The member exists here, so the null output pointer is the only cause of failure.
  const Json::Value object = Parse("{\"m\":1}");
  EXPECT_FALSE(GetStringFromJsonObject(object, "m", nullptr));
  EXPECT_FALSE(GetIntFromJsonObject(object, "m", nullptr));
  EXPECT_FALSE(GetValueFromJsonObject(object, "m", nullptr));
}

}  // namespace
}  // namespace peergate
