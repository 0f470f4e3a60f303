/*
 * Checks the allow list from both ends: what Parse stores or refuses, and what Allows then
 * accepts. Good lists are compared with the stored origins in their lowered form and order. Bad
 * ones have to give no list and an error that starts with the setting's name and quotes the entry
 * at fault. The last test looks up origins that differ from a listed one in case, scheme, host or
 * port.
 */
#include "gateway/signalling/origin_allow_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

TEST(OriginAllowListTest, ParsesCommaSeparatedOrigins) {
  struct Case {
    const char* listed;
    std::vector<std::string> origins;
  };
  // The third row mixes spaces and tabs around the entries; the last has a bracketed host, whose
  // inner colons must not be taken for the start of the port.
  const Case cases[] = {
      {"https://a.example", {"https://a.example"}},
      {"https://a.example,https://b.example:8443", {"https://a.example", "https://b.example:8443"}},
      {"  https://a.example ,\thttps://b.example\t", {"https://a.example", "https://b.example"}},
      {"HTTP://LOCALHOST:47080", {"http://localhost:47080"}},
      {"https://[::1]:8443,http://127.0.0.1:8080", {"https://[::1]:8443", "http://127.0.0.1:8080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    std::string error;
    const auto list = OriginAllowList::Parse(c.listed, &error);
    ASSERT_TRUE(list.has_value()) << error;
    EXPECT_EQ(list->origins(), c.origins);
  }
}

TEST(OriginAllowListTest, RefusesEntriesThatCanNeverMatchNamingThem) {
  struct Case {
    const char* listed;
    // Written with its quotes, so that an empty entry can be looked for as '' and a longer entry
    // that merely contains this one does not match.
    const char* named;  // the entry the error quotes
    const char* reason;
  };
  // An empty setting counts as one empty entry and is refused, not read as a list that allows
  // nobody. In the rows with a good entry beside an empty one, the good one does not save the
  // list. Ports 0 and 65536 lie just outside the range, and 08443 is refused for its leading zero
  // alone.
  const Case cases[] = {
      {"", "''", "empty"},
      {" , ", "''", "empty"},
      {"https://a.example,,https://b.example", "''", "empty"},
      {"https://a.example,", "''", "empty"},
      {"http://localhost:47080/", "'http://localhost:47080/'", "trailing slash"},
      {"https://a.example/call", "'https://a.example/call'", "path"},
      {"https://a.example?x", "'https://a.example?x'", "query"},
      {"a.example", "'a.example'", "scheme://host"},
      {"null", "'null'", "scheme://host"},
      {"https://", "'https://'", "no host"},
      {"https://:8443", "'https://:8443'", "no host"},
      {"https://me@a.example", "'https://me@a.example'", "user name"},
      {"https://a.example:0", "'https://a.example:0'", "port"},
      {"https://a.example:65536", "'https://a.example:65536'", "port"},
      {"https://a.example:08443", "'https://a.example:08443'", "port"},
      {"https://a.example:", "'https://a.example:'", "port"},
      {"https://a.example:443", "'https://a.example:443'", "default port"},
      {"http://a.example:80", "'http://a.example:80'", "default port"},
      {"https://a example", "'https://a example'", "host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    std::string error;
    EXPECT_FALSE(OriginAllowList::Parse(c.listed, &error).has_value());
    // rfind with position 0 can match only at the start, so this checks that the error begins with
    // the setting's name.
    EXPECT_EQ(error.rfind("PEERGATE_ALLOWED_ORIGINS: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(OriginAllowListTest, SchemeAndHostCompareCaseInsensitivelyPortExactly) {
  std::string error;
  const auto list = OriginAllowList::Parse("https://a.example,http://127.0.0.1:8080", &error);
  ASSERT_TRUE(list.has_value()) << error;
  // The second origin differs from the listed one only in case.
  for (const char* allowed : {"https://a.example", "HTTPS://A.Example", "http://127.0.0.1:8080"}) {
    EXPECT_TRUE(list->Allows(allowed)) << allowed;
  }
  for (const char* other :
       {"https://a.example/", "http://a.example", "https://a.example:443", "https://a.example:8443",
        "https://a.example.evil", "http://127.0.0.1:80800", "http://127.0.0.1", "", "null"}) {
    EXPECT_FALSE(list->Allows(other)) << other;
  }
}

}  // namespace
}  // namespace peergate
