// How errors quote values from inputs: whole when short, cut with their
// length when long, never inside a character.
#include "com/quoted_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuotedValueTest, ShortValuesWholeLongOnesCutBetweenCharactersWithTheirLength) {
  EXPECT_EQ(com::QuotedValue("7"), "\"7\"");
  EXPECT_EQ(com::QuotedValue(""), "\"\"");
  const std::string hundred(100, 'x');
  EXPECT_EQ(com::QuotedValue(hundred), "\"" + hundred + "\"");
  EXPECT_EQ(com::QuotedValue(hundred + "y"), "\"" + hundred + "...\" (101 bytes)");
  // Two bytes a character: a hundred of them kept, none split.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(com::QuotedValue(accents), "\"" + accents.substr(0, 200) + "...\" (300 bytes)");
  EXPECT_EQ(com::QuotedValue(hundred + "y", '\''), "'" + hundred + "...' (101 bytes)");
  EXPECT_EQ(com::ValueExcerpt("1e999"), "1e999");
  EXPECT_EQ(com::ValueExcerpt(hundred + "y"), hundred + "... (101 bytes)");
}

}  // namespace
