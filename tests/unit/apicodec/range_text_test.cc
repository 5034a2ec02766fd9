// Ranges of a variable description in the brace encoding.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "APICmdCruncher.h"
#include "ReportCapture.h"

namespace {

// Only the nValue bounds are set, so this suits integer and integer enumerator types.
hbt::Range IntRange(hbt::RangeType type, int min, int max) {
  hbt::Range range;
  range.Type = type;
  range.Min.nValue = min;
  range.Max.nValue = max;
  return range;
}

// Only the rValue bounds are set, so this suits real and real enumerator types.
hbt::Range RealRange(hbt::RangeType type, double min, double max) {
  hbt::Range range;
  range.Type = type;
  range.Min.rValue = min;
  range.Max.rValue = max;
  return range;
}

// One range is three groups {type}{min}{max}, and two or more ranges get one extra pair of outer
// braces. Real bounds come out as whole numbers, so 13.6 gives 14 and 1e30 gives Overflow. An
// empty list gives {} for both integer and real types.
TEST(FormatRangesTest, IntegerAndRealBounds) {
  const struct {
    hbt::RangeList ranges;
    hbt::DeviceVariableDataType type;
    const char* encoded;
  } cases[] = {
      {{}, hbt::dvdtInteger, "{}"},
      {{}, hbt::dvdtReal, "{}"},
      {{IntRange(hbt::MinMax, 0, 100)}, hbt::dvdtInteger, "{{MinMax}{0}{100}}"},
      {{IntRange(hbt::MinMax, 0, 100), IntRange(hbt::Warning, 90, 100)}, hbt::dvdtInteger,
       "{{{MinMax}{0}{100}}{{Warning}{90}{100}}}"},
      {{IntRange(hbt::Critical, -5, 5)}, hbt::dvdtIntegerEnumerator, "{{Critical}{-5}{5}}"},
      {{RealRange(hbt::MinMax, 0.0, 30.0), RealRange(hbt::Warning, 20.0, 22.0)}, hbt::dvdtReal,
       "{{{MinMax}{0}{30}}{{Warning}{20}{22}}}"},
      {{RealRange(hbt::Warning, 13.6, 1e30)}, hbt::dvdtRealEnumerator,
       "{{Warning}{14}{Overflow}}"},
      {{RealRange(hbt::MinMax, 0.0, 1.0), RealRange(hbt::Warning, 2.0, 3.0),
        RealRange(hbt::Critical, 4.0, 5.0)},
       hbt::dvdtReal, "{{{MinMax}{0}{1}}{{Warning}{2}{3}}{{Critical}{4}{5}}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAPICmdCruncher::FormatList(c.ranges, c.type), c.encoded);
  }
}

// Nesting to depth 3 gives a single range the outer pair that a list of two already has, so
// {{MinMax}{0}{30}} becomes {{{MinMax}{0}{30}}}. The two-range text and the empty {} come back as
// they were.
TEST(FormatRangesTest, NestedToDepthThreeForDescriptions) {
  const hbt::RangeList one = {RealRange(hbt::MinMax, 0.0, 30.0)};
  const hbt::RangeList two = {RealRange(hbt::MinMax, 0.0, 30.0), RealRange(hbt::Warning, 20, 22)};
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting(
                CAPICmdCruncher::FormatList(one, hbt::dvdtReal).c_str(), 3),
            "{{{MinMax}{0}{30}}}");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting(
                CAPICmdCruncher::FormatList(two, hbt::dvdtReal).c_str(), 3),
            "{{{MinMax}{0}{30}}{{Warning}{20}{22}}}");
  EXPECT_EQ(CAPICmdCruncher::SetOuterNesting(
                CAPICmdCruncher::FormatList(hbt::RangeList(), hbt::dvdtReal).c_str(), 3),
            "{}");
}

// The text FormatList throws, as the message file shows its arguments.
std::string ThrownText(const hbt::RangeList& ranges, hbt::DeviceVariableDataType type) {
  try {
    CAPICmdCruncher::FormatList(ranges, type);
  } catch (CQLRException* thrown) {
    // FormatList throws a pointer to a heap object, and the catcher owns it; the unique_ptr
    // deletes it once the text is taken.
    std::unique_ptr<CQLRException> owned(thrown);
    return owned->GetPrefix() + ReportCapture::TextOf(*owned);
  }
  // A sentinel text, so a missing throw fails the comparison instead of matching an error text.
  return "(nothing thrown)";
}

// These types are refused before the list is looked at, so even an empty list throws, not just {}.
// The capture shows that throwing records no last error by itself.
TEST(FormatRangesTest, TypesWithoutNumericBoundsThrowEvenWhenEmpty) {
  ReportCapture capture;
  const hbt::RangeList one = {IntRange(hbt::MinMax, 0, 1)};
  for (hbt::DeviceVariableDataType type :
       {hbt::dvdtDate, hbt::dvdtString, hbt::dvdtStringEnumerator, hbt::dvdtIdentifier}) {
    const std::string expected =
        "Error:Unknown|CAPICmdCruncher::FormatList()|"
        "CDeviceVariableInformationObject has unknown type\n";
    EXPECT_EQ(ThrownText(hbt::RangeList(), type), expected) << type;
    EXPECT_EQ(ThrownText(one, type), expected) << type;
  }
  // Throwing reports nothing by itself: the catcher decides.
  EXPECT_EQ(capture.LastError(), "");
}

// The first range is valid, so the error can only come from the second range's type, not from the
// list.
TEST(FormatRangesTest, UnknownRangeTypeThrows) {
  ReportCapture capture;
  // 3 is the one value beyond Critical that the enumeration can hold.
  const hbt::RangeList ranges = {IntRange(hbt::MinMax, 0, 1),
                                 IntRange(static_cast<hbt::RangeType>(3), 0, 1)};
  EXPECT_EQ(ThrownText(ranges, hbt::dvdtInteger),
            "Error:Unknown|CAPICmdCruncher::FormatList()|Range Object Has Unknown Type\n");
}

}  // namespace
