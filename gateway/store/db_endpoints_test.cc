/*
 * Checks the reading of host lists against tables of accepted and refused texts, then follows
 * settings through to servers and their printed form.
 */
#include "gateway/store/db_endpoints.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

using Endpoints = std::vector<DbEndpoint>;

TEST(DbHostListTest, ListsReadAsTheServersInOrder) {
  const std::pair<const char*, Endpoints> cases[] = {
      {"db1", {{"db1", 3306}}},
      {"10.0.0.1:3307", {{"10.0.0.1", 3307}}},
      {"a,b:3307, c ,d:1", {{"a", 3306}, {"b", 3307}, {"c", 3306}, {"d", 1}}},
      {"a:3306,b:3306", {{"a", 3306}, {"b", 3306}}},
      {"[fd00::1]:3310,[::1]", {{"fd00::1", 3310}, {"::1", 3306}}},
      {"fd00::1", {{"fd00::1", 3306}}},
  };
  for (const auto& [text, endpoints] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDbHostList(text, 3306), endpoints);
  }
}

TEST(DbHostListTest, WhatIsNoListIsRefused) {
  // Among these, "a," and ",a" leave an empty entry, 65536 is one past the highest port, and
  // "[::1]3306" lacks the colon after the bracket.
  for (const char* text : {"", " ", "a,", ",a", "a,,b", "a:", "a:0", "a:65536", "a:33o6",
                           "a:-1", "[::1", "[]:3306", "[::1]3306", "a b", ":3306"}) {
    EXPECT_EQ(ParseDbHostList(text, 3306), std::nullopt) << "'" << text << "'";
  }
}

TEST(DbHostListTest, SettingsGiveTheirServers) {
  DbSettings settings;
  // This differs from the 3306 that DbSettings starts with, so the 3310 expected below can only
  // come from the setting, while the entry with its own port keeps 3307.
  settings.port = 3310;
  EXPECT_EQ(DbEndpoints(settings), (Endpoints{{"", 3310}}));
  EXPECT_EQ(DescribeDbEndpoint(DbEndpoints(settings)[0], settings),
            "the socket /var/run/mysqld/mysqld.sock");
  settings.host = "db1,[fd00::2]:3307";
  const Endpoints endpoints = DbEndpoints(settings);
  EXPECT_EQ(endpoints, (Endpoints{{"db1", 3310}, {"fd00::2", 3307}}));
  EXPECT_EQ(DescribeDbEndpoint(endpoints[0], settings), "db1:3310");
  EXPECT_EQ(DescribeDbEndpoint(endpoints[1], settings), "[fd00::2]:3307");
}

}  // namespace
}  // namespace peergate
