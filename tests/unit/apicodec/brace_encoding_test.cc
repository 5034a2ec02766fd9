// The brace encoding of texts, numbers and lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "APICmdCruncher.h"

namespace {

// The table keeps these edge cases as they are. An unclosed opener such as "{", "{a" or "{{a}"
// still counts as one group, and so does "}{". A lone "}" does not, and "{a}{b}" does not because
// its first group closes before the last character. A blank outside the braces, an empty text and
// a null text also do not count.
TEST(IsDelimitedTest, OneGroupClosingAtTheLastCharacter) {
  const struct {
    const char* text;
    bool delimited;
  } cases[] = {
      {"{a}", true},      {"{}", true},       {"{{a}{b}}", true},
      {"{a}{b}", false},  {"a{b}", false},    {"{a}b", false},
      {"{a}}", false},    {"", false},        {"abc", false},
      {"}", false},       {"{", true},        {"{a", true},
      {"{{a}", true},     {"}{", true},       {" {a}", false},
      {"{a} ", false},    {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::IsDelimited(c.text), c.delimited)
        << (c.text ? c.text : "(null)");
  }
}

// Only spaces are trimmed, so "\tx\t" keeps its tabs. The trimmed text gets one pair of braces
// unless IsDelimited already accepts it. That is why "{a" stays bare, and why "a}{b" becomes
// "{a}{b}", which is not one group. Null and all-blank texts give "{}".
TEST(FormatTextTest, TrimsAndEnclosesOnce) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", "{}"},
      {" a ", "{a}"},
      {"{a}", "{a}"},
      {"  {a}  ", "{a}"},
      {"{a}{b}", "{{a}{b}}"},
      {"a{b}", "{a{b}}"},
      {"{a", "{a"},
      {"a}{b", "{a}{b}"},
      {"On Line", "{On Line}"},
      {"\tx\t", "{\tx\t}"},
      {"   ", "{}"},
      {nullptr, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::Format(c.text), c.encoded) << (c.text ? c.text : "(null)");
  }
}

// Ints travel as plain signed decimal across the whole range, INT_MIN included.
TEST(FormatIntTest, DecimalText) {
  const struct {
    int value;
    const char* encoded;
  } cases[] = {
      {0, "{0}"},
      {230, "{230}"},
      {-5, "{-5}"},
      {INT_MAX, "{2147483647}"},
      {INT_MIN, "{-2147483648}"},
  };
  for (const auto& c : cases) EXPECT_EQ(CAPICmdCruncher::Format(c.value), c.encoded);
}

// Values are rounded to the nearest whole number, so 13.6 gives 14, 0.4 gives 0 and -3.2 gives -3.
// The digits are those of the double's exact value, so 1e29 prints as
// 99999999999999991433150857216. Values past the text limit, and both infinities, become Overflow.
TEST(FormatDoubleTest, WholeNumbersAndOverflow) {
  const struct {
    double value;
    const char* encoded;
  } cases[] = {
      {5.0, "{5}"},
      {13.6, "{14}"},
      {0.4, "{0}"},
      {-3.2, "{-3}"},
      {9.6, "{10}"},
      {230.49, "{230}"},
      {1e29, "{99999999999999991433150857216}"},
      {1e30, "{Overflow}"},
      {-1e30, "{Overflow}"},
      {DBL_MAX, "{Overflow}"},
      {-DBL_MAX, "{Overflow}"},
      {std::numeric_limits<double>::infinity(), "{Overflow}"},
      {-std::numeric_limits<double>::infinity(), "{Overflow}"},
      {DBL_MIN, "{0}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::Format(c.value), c.encoded) << c.value;
  }
}

// Worked numbers: 9e29 prints as 30 digits, so the encoded text is 32 characters with the braces.
// 1e30 needs 31 digits, and -9e29 needs 30 digits plus its sign, so both exceed 30 and become
// Overflow.
TEST(FormatDoubleTest, LongestTextBelowTheLimitTravelsWhole) {
  // 30 characters is the longest text that is still sent as a number.
  const double below = 9e29;
  const std::string encoded = CAPICmdCruncher::Format(below);
  EXPECT_EQ(encoded.size(), 32u) << encoded;
  EXPECT_EQ(encoded, "{900000000000000046043660025856}");
  EXPECT_EQ(CAPICmdCruncher::Format(-1e29), "{-99999999999999991433150857216}");
  // The limit is on the text, so the sign counts: -9e29 is one character
  // too long.
  EXPECT_EQ(CAPICmdCruncher::Format(-9e29), "{Overflow}");
}

// Each item goes through Format, and the pieces are joined. The joined text is then wrapped once
// unless it already forms one group. So {"a"} stays "{a}" and {""} stays "{}". "a}{b" turns into
// "{a}{b}", which is not one group, so it is wrapped again. Lists and vectors must encode alike.
TEST(FormatListTest, Texts) {
  using L = std::list<std::string>;
  const struct {
    L items;
    const char* encoded;
  } cases[] = {
      {{}, "{}"},
      {{"a"}, "{a}"},
      {{"a", "b"}, "{{a}{b}}"},
      {{" x ", "{y}"}, "{{x}{y}}"},
      {{"{{1}{2}}"}, "{{1}{2}}"},
      {{"a}{b"}, "{{a}{b}}"},
      {{""}, "{}"},
      {{"", ""}, "{{}{}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::FormatList(c.items), c.encoded);
    EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<std::string>(c.items.begin(), c.items.end())),
              c.encoded);
  }
}

// The item holds 3 bytes including a NUL, and the result must be 5 bytes. So the length comes from
// the std::string, not from a C-string scan.
TEST(FormatListTest, ItemsWithNulBytesAreKeptWhole) {
  const std::string item("a\0b", 3);
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::list<std::string>{item}), std::string("{a\0b}", 5));
}

// Number lists follow the same rule as texts: a single element is not nested further. Overflow is
// decided per element, so 1e30 becomes {Overflow} next to {1}.
TEST(FormatListTest, Numbers) {
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<int>{}), "{}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<int>{1}), "{1}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<int>{230, 231, 229}), "{{230}{231}{229}}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::list<int>{}), "{}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::list<int>{1}), "{1}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::list<int>{0, 2}), "{{0}{2}}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<double>{}), "{}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<double>{13.6}), "{14}");
  EXPECT_EQ(CAPICmdCruncher::FormatList(std::vector<double>{1.0, 1e30}), "{{1}{Overflow}}");
}

// A pair is added to "{{1}{2}}" and to "abcdef", but not to "{}", "{2}" or "{{1}}". Empty and null
// inputs give an empty text, not the "{}" that Format gives.
TEST(SetOuterNestingTest, DepthThree) {
  const struct {
    const char* text;
    const char* nested;
  } cases[] = {
      {"{}", "{}"},
      {"{2}", "{2}"},
      {"{{1}}", "{{1}}"},
      {"{{1}{2}}", "{{{1}{2}}}"},
      {"{{MinMax}{0}{30}}", "{{{MinMax}{0}{30}}}"},
      {"{{{MinMax}{0}{30}}{{Warning}{20}{22}}}", "{{{MinMax}{0}{30}}{{Warning}{20}{22}}}"},
      // Three closing braces at the end are enough to leave it alone.
      {"{a{b{c}}}", "{a{b{c}}}"},
      {"abcdef", "{abcdef}"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::SetOuterNesting(c.text, 3), c.nested)
        << (c.text ? c.text : "(null)");
  }
}

// A depth of zero or less leaves the text as it is. At depth 1 a bare "ab" is wrapped, but "{ab"
// is left alone.
TEST(SetOuterNestingTest, OtherDepths) {
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("abc", 0), "abc");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("abc", -1), "abc");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("ab", 1), "{ab}");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("{ab", 1), "{ab");
  // Whatever the depth, at most one pair is added.
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("abcd", 2), "{abcd}");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting("abcd", INT_MAX), "abcd");
}

}  // namespace
