// The strict number readers that setvalue and the web forms share: the
// whole text is the number, or nothing is read.
#include <gtest/gtest.h>

#include <string>

#include "NumberText.h"

namespace {

// The int column differs from the long column only where the value lies outside int but inside
// long: 2147483648 is one past the int maximum, and -2147483649 is one below the int minimum.
TEST(NumberText, WholeNumbers) {
  struct Case {
    const char* text;
    bool asLong;
    bool asInt;
    long value;
  };
  const Case cases[] = {
      {"12", true, true, 12},
      {"+7", true, true, 7},
      {"-42", true, true, -42},
      {"2147483647", true, true, 2147483647L},
      {"2147483648", true, false, 2147483648L},   // a long, but no int
      {"-2147483649", true, false, -2147483649L},
      {"99999999999999999999", false, false, 0},
      {"", false, false, 0},
      {" 12", false, false, 0},
      {"12 ", false, false, 0},
      {"12abc", false, false, 0},
      {"1.5", false, false, 0},
      {"0x10", false, false, 0},
      {"-", false, false, 0},
      {"twelve", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both outputs start at -1 so the checks below can show that a refused text leaves the output
    // as it was.
    long asLong = -1;
    int asInt = -1;
    EXPECT_EQ(c.asLong, numbertext::ParseLong(c.text, asLong));
    EXPECT_EQ(c.asInt, numbertext::ParseInt(c.text, asInt));
    EXPECT_EQ(c.asLong ? c.value : -1, asLong);   // untouched when refused
    // The cast is only evaluated for cases accepted as int, so the narrowing never sees an
    // out-of-range value.
    EXPECT_EQ(c.asInt ? static_cast<int>(c.value) : -1, asInt);
  }
}

// The cases expect overflow to infinity, the words inf and nan, hexadecimal floats and surrounding
// spaces all to be refused.
TEST(NumberText, RealNumbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},   {".5", true, 0.5},       {"-1e3", true, -1000.0},
      {"+12", true, 12.0},  {"1e400", false, 0},     {"inf", false, 0},
      {"nan", false, 0},    {"0x1p3", false, 0},     {"", false, 0},
      {" 1", false, 0},     {"1 ", false, 0},        {"1.5V", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1;
    EXPECT_EQ(c.ok, numbertext::ParseReal(c.text, value));
    // A refused text must leave the -1 start value in place.
    EXPECT_DOUBLE_EQ(c.ok ? c.value : -1, value);
  }
}

}  // namespace
