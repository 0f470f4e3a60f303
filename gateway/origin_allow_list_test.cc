/*
 * Compares what the parser stores with the expected entries, then probes the lookup with near
 * misses of a listed origin.
 */
#include "gateway/origin_allow_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

TEST(OriginAllowListTest, ParsesCommaSeparatedEntries) {
  struct Case {
    const char* listed;
    std::vector<std::string> origins;
  };
  const Case cases[] = {
      {"https://a.example", {"https://a.example"}},
      {"https://a.example,https://b.example:8443", {"https://a.example", "https://b.example:8443"}},
      {"  https://a.example ,\thttps://b.example\t", {"https://a.example", "https://b.example"}},
      {",,https://a.example,,", {"https://a.example"}},
      {"", {}},
      {" , ", {}},
  };
  for (const Case& c : cases) {
    // Names the failing row by its input, since all rows share one EXPECT_EQ.
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(OriginAllowList::Parse(c.listed).origins(), c.origins);
  }
}

TEST(OriginAllowListTest, AllowsOnlyListedOriginsExactly) {
  const OriginAllowList list = OriginAllowList::Parse("https://a.example,http://127.0.0.1:8080");
  EXPECT_TRUE(list.Allows("https://a.example"));
  EXPECT_TRUE(list.Allows("http://127.0.0.1:8080"));
  // The first five each change one thing about a listed origin: a slash, the scheme, a spelt-out
  // default port, a capital, a longer host. Browsers send "null" for an opaque origin.
  for (const char* other : {"https://a.example/", "http://a.example", "https://a.example:443",
                            "https://A.example", "https://a.example.evil", "", "null"}) {
    EXPECT_FALSE(list.Allows(other)) << other;
  }
  // Would match if Parse kept empty entries.
  EXPECT_FALSE(OriginAllowList::Parse("").Allows(""));
}

}  // namespace
}  // namespace peergate
