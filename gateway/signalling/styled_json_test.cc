#include "gateway/signalling/styled_json.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>

namespace peergate {
namespace {

std::string Styled(const Json::Value& value) {
  std::string text = "untouched";
  EXPECT_TRUE(WriteStyledJson(value, &text));
  return text;
}

TEST(WriteStyledJsonTest, LayoutOfNestedObjects) {
  Json::Value message(Json::objectValue);
  message["z"] = 1;
  message["a"]["y"] = "x";
  message["a"]["b"] = Json::Value(Json::objectValue);
  message["a"]["c"]["d"] = -7;
  message["B"] = true;
  message["n"] = Json::Value();
  message["u"] = Json::UInt(4294967295u);
  EXPECT_EQ(Styled(message),
            "{\n"
            "   \"B\" : true,\n"
            "   \"a\" : {\n"
            "      \"b\" : {},\n"
            "      \"c\" : {\n"
            "         \"d\" : -7\n"
            "      },\n"
            "      \"y\" : \"x\"\n"
            "   },\n"
            "   \"n\" : null,\n"
            "   \"u\" : 4294967295,\n"
            "   \"z\" : 1\n"
            "}\n");
}

TEST(WriteStyledJsonTest, SameLayoutAsTheLibraryWriterForPlainText) {
  Json::Value message(Json::objectValue);
  message["event"] = "candidate";
  message["data"]["sdpMid"] = "0";
  message["data"]["sdpMLineIndex"] = 0;
  message["data"]["candidate"] = "candidate:1 1 udp 2122260223 198.18.0.1 40000 typ host";
  message["top"] = Json::Value(Json::objectValue);
  EXPECT_EQ(Styled(message), Json::StyledWriter().write(message));
  EXPECT_EQ(Styled(Json::Value("alone")), "\"alone\"\n");
  EXPECT_EQ(Styled(Json::Value(Json::objectValue)), "{}\n");
}

TEST(WriteStyledJsonTest, StringEscapes) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const Case cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"v=0\r\no=-", "v=0\\r\\no=-"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x01\x1A\x1f", "\\u0001\\u001A\\u001F"},
      {"/", "/"},
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xf0\x9f\x8e\xa7", "\xf0\x9f\x8e\xa7"},
      {"\xff\xfe bad", "\xff\xfe bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Json::Value object(Json::objectValue);
    object[c.raw] = c.raw;
    EXPECT_EQ(Styled(object), "{\n   \"" + c.written + "\" : \"" + c.written + "\"\n}\n");
  }
}

TEST(WriteStyledJsonTest, ArraysAndFractionsAreRefused) {
  Json::Value with_array(Json::objectValue);
  with_array["data"]["list"] = Json::Value(Json::arrayValue);
  Json::Value with_fraction(Json::objectValue);
  with_fraction["x"] = 0.5;
  for (const Json::Value& value : {with_array, with_fraction}) {
    std::string out = "untouched";
    EXPECT_FALSE(WriteStyledJson(value, &out));
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_FALSE(WriteStyledJson(Json::Value(1), nullptr));
}

}  // namespace
}  // namespace peergate
