/*
 * Checks the text helpers on awkward input: a number that fails to parse gives 0, and part sizes
 * outside the text clamp instead of failing.
 */
#include "support/text.h"

#include <gtest/gtest.h>

using namespace support;

TEST(TextToInt, AcceptsOnlyWholeNumbers) {
  // $FFFFFFFF fills 32 bits and reads as -1; $100000000 needs a 33rd bit and gives 0, as does the
  // decimal 2147483648.
  struct Case { const char* text; int32_t value; } cases[] = {
      {"12", 12}, {" 12", 12}, {"12 ", 0}, {"", 0}, {"-7", -7}, {"+5", 5}, {"-", 0},
      {"$1F", 31}, {"$1f", 31}, {"$", 0}, {"$FFFFFFFF", -1}, {"$100000000", 0},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"7X", 0}, {"1 2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, IntToTextAndUpper) {
  EXPECT_EQ(IntToText(-40), "-40");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(UpperText("ab-z\xE9!"), "AB-Z\xE9!");
}

TEST(Text, TrimRemovesSpacesAndBackspacesAtTheEndsOnly) {
  EXPECT_EQ(Trim(" \b \b"), "");
  EXPECT_EQ(Trim("\b a b \b"), "a b");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
}

TEST(Text, PartsAndRepeats) {
  EXPECT_EQ(LeftPart("ABC", 5), "ABC");
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(LeftPart("ABC", -1), "");
  EXPECT_EQ(RightPart("ABCDE", 2), "DE");
  EXPECT_EQ(RightPart("ABCDE", 0), "");
  EXPECT_EQ(Repeated('x', 0), "");
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Repeated('\xB1', 7), std::string(7, '\xB1'));
  // The result stops at 255 characters, so 300 letters come back 45 short.
  EXPECT_EQ(UpperText(std::string(300, 'a')).size(), 255u);
}
