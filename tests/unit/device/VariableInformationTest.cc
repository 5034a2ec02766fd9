/*
 * Covers the variable descriptions. Names and units are kept per language identifier and fall back
 * to the English text. The default and step live in the value member that the data type reads, and
 * whole-number conversions are checked. CRange bounds are converted to the type of the variable
 * they are added to. Enumerated variables hold enumerators of one kind only, plus warning and
 * critical positions that must index an existing enumerator.
 */
#include "VariableInformation.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace hbt {
namespace {

// A second language identifier, different from langUSEnglish, that has no name or unit of its own
// at first.
const IDENTIFIER kFrench(2UL);

TEST(VariableInformation, NamesAndUnitsFallBackToEnglish) {
  // The arguments are name, unit, data type, usage flags and count identifier, in that order.
  CDeviceVariableInformationObject info("Input Voltage", "", dvdtReal, VAR_LOG, NULL_IDENTIFIER);
  EXPECT_STREQ(info.GetName(langUSEnglish), "Input Voltage");
  // A language with no entry of its own gets the English name, and the same holds for units.
  EXPECT_STREQ(info.GetName(kFrench), "Input Voltage");
  EXPECT_STREQ(info.GetUnit(langUSEnglish), "");
  EXPECT_STREQ(info.GetUnit(kFrench), "");

  // Names is a public map keyed by language. Adding an entry makes GetName return it for that
  // language only.
  info.Names[kFrench] = "Tension d'entree";
  EXPECT_STREQ(info.GetName(kFrench), "Tension d'entree");
  EXPECT_EQ(info.Usage, VAR_LOG);
  EXPECT_EQ(info.CountId, NULL_IDENTIFIER);
}

TEST(VariableInformation, DefaultsAndStepsFollowTheType) {
  // Numeric types start with default 0 and step 1 in the member their type reads. A string starts
  // with both numbers at 0 and an empty text default.
  CDeviceVariableInformationObject integer("n", "", dvdtInteger, 0, NULL_IDENTIFIER);
  EXPECT_EQ(integer.Default.nValue, 0);
  EXPECT_EQ(integer.Step.nValue, 1);
  EXPECT_EQ(integer.Default.strValue, "");

  CDeviceVariableInformationObject real("r", "", dvdtRealEnumerator, 0, NULL_IDENTIFIER);
  EXPECT_EQ(real.Default.rValue, 0.0);
  EXPECT_EQ(real.Step.rValue, 1.0);

  CDeviceVariableInformationObject text("s", "", dvdtString, 0, NULL_IDENTIFIER);
  EXPECT_EQ(text.Default.rValue, 0.0);
  EXPECT_EQ(text.Step.rValue, 0.0);
}

TEST(VariableInformation, SetDefaultAndStepChain) {
  // SetDefault and SetStep return the object itself, so calls chain on a new object whose pointer
  // the unique_ptr then owns.
  std::unique_ptr<CDeviceVariableInformationObject> info(
      (new CDeviceVariableInformationObject("Delay", "s", dvdtInteger, 0, NULL_IDENTIFIER))
          ->SetDefault(120)
          ->SetStep(6));
  EXPECT_EQ(info->Default.nValue, 120);
  EXPECT_EQ(info->Step.nValue, 6);
}

TEST(VariableInformation, NumbersLandInTheMemberTheTypeReads) {
  CDeviceVariableInformationObject real("r", "", dvdtReal, 0, NULL_IDENTIFIER);
  // An int handed to a real variable is stored as the double 230.0 in rValue.
  real.SetDefault(230)->SetStep(5);
  EXPECT_EQ(real.Default.rValue, 230.0);
  EXPECT_EQ(real.Step.rValue, 5.0);

  CDeviceVariableInformationObject integer("n", "", dvdtInteger, 0, NULL_IDENTIFIER);
  // A double handed to an integer variable is kept only if it is whole and fits in an int. 0.5 is
  // not whole, 1e12 is too large, and both throw invalid_argument.
  integer.SetDefault(60.0)->SetStep(2.0);
  EXPECT_EQ(integer.Default.nValue, 60);
  EXPECT_EQ(integer.Step.nValue, 2);
  EXPECT_THROW(integer.SetDefault(0.5), std::invalid_argument);
  EXPECT_THROW(integer.SetStep(1e12), std::invalid_argument);
}

TEST(VariableInformation, CRangeFillsTheMemberOfItsArguments) {
  // The argument types choose the member: int bounds fill nValue, double bounds fill rValue, and
  // IsReal reports which one was filled.
  CRange ints(Warning, 2, 4);
  EXPECT_EQ(ints.Type, Warning);
  EXPECT_EQ(ints.Min.nValue, 2);
  EXPECT_EQ(ints.Max.nValue, 4);
  EXPECT_FALSE(ints.IsReal());

  CRange reals(Critical, 0.0, 25.5);
  EXPECT_EQ(reals.Min.rValue, 0.0);
  EXPECT_EQ(reals.Max.rValue, 25.5);
  EXPECT_TRUE(reals.IsReal());
}

TEST(VariableInformation, RangesKeepArgumentOrder) {
  CRangedDeviceVariableInformationObject none("x", "", dvdtInteger, 0, NULL_IDENTIFIER);
  EXPECT_TRUE(none.Ranges.empty());

  // The initializer list becomes Ranges in the order it is written.
  CRangedDeviceVariableInformationObject three(
      "Run Time Remaining", "Min", dvdtInteger, VAR_LOG | VAR_METER | VAR_TEXT, NULL_IDENTIFIER,
      {CRange(MinMax, 0, 15), CRange(Warning, 2, 4), CRange(Critical, 0, 2)});
  ASSERT_EQ(three.Ranges.size(), 3u);
  const struct {
    RangeType type;
    int min, max;
  } expected[] = {{MinMax, 0, 15}, {Warning, 2, 4}, {Critical, 0, 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(three.Ranges[i].Type, expected[i].type);
    EXPECT_EQ(three.Ranges[i].Min.nValue, expected[i].min);
    EXPECT_EQ(three.Ranges[i].Max.nValue, expected[i].max);
  }
}

// Bounds written as ints for a real variable (or the reverse) must come out
// as the numbers written, not as the other member's bytes.
TEST(VariableInformation, RangeBoundsAreConvertedToTheVariableType) {
  // The int bounds 0 and 150 come out as 0.0 and 150.0 in rValue, because the variable is real.
  CRangedDeviceVariableInformationObject real("Input Voltage", "V", dvdtReal, 0, NULL_IDENTIFIER,
                                              {CRange(MinMax, 0, 150), CRange(Warning, 101.0, 107.0)});
  EXPECT_EQ(real.Ranges[0].Min.rValue, 0.0);
  EXPECT_EQ(real.Ranges[0].Max.rValue, 150.0);
  EXPECT_EQ(real.Ranges[1].Max.rValue, 107.0);

  CRangedDeviceVariableInformationObject integer("Temp", "C", dvdtInteger, 0, NULL_IDENTIFIER,
                                                 {CRange(MinMax, 0.0, 70.0)});
  EXPECT_EQ(integer.Ranges[0].Min.nValue, 0);
  EXPECT_EQ(integer.Ranges[0].Max.nValue, 70);

  // AddRange converts too, so 56.0 is stored as 56 in nValue.
  integer.AddRange(CRange(Warning, 56.0, 70.0));
  ASSERT_EQ(integer.Ranges.size(), 2u);
  EXPECT_EQ(integer.Ranges[1].Min.nValue, 56);

  // 70.5 has no exact integer form, so the constructor throws rather than truncating it.
  EXPECT_THROW(CRangedDeviceVariableInformationObject("Temp", "C", dvdtInteger, 0, NULL_IDENTIFIER,
                                                      {CRange(MinMax, 0.0, 70.5)}),
               std::invalid_argument);
}

TEST(VariableInformation, StringEnumerators) {
  // A string enumerator keeps its texts in order and leaves the integer list empty.
  CEnumVariableInformationObject info("Output Source", "", dvdtStringEnumerator, VAR_TEXT,
                                      NULL_IDENTIFIER, {"Normal", "Battery", "Bypass"});
  EXPECT_EQ(info.GetStrings(), (StringArray{"Normal", "Battery", "Bypass"}));
  EXPECT_TRUE(info.GetInts().empty());
  // Add appends at the end, and EnumeratorCount counts the enumerators present.
  info.Add("Reducer");
  ASSERT_EQ(info.GetStrings().size(), 4u);
  EXPECT_EQ(info.GetStrings()[3], "Reducer");
  EXPECT_EQ(info.EnumeratorCount(), 4u);
}

TEST(VariableInformation, IntegerEnumerators) {
  CEnumVariableInformationObject info("Sensitivity", "", dvdtIntegerEnumerator, 0, NULL_IDENTIFIER,
                                      {0, 1, 2});
  EXPECT_EQ(info.GetInts(), (IntArray{0, 1, 2}));
  EXPECT_TRUE(info.GetStrings().empty());
  info.Add(7);
  EXPECT_EQ(info.GetInts().back(), 7);
}

TEST(VariableInformation, RealEnumeratorStartsEmpty) {
  CEnumVariableInformationObject info("r", "", dvdtRealEnumerator, 0, NULL_IDENTIFIER);
  EXPECT_TRUE(info.GetStrings().empty());
  EXPECT_TRUE(info.GetInts().empty());
  EXPECT_TRUE(info.GetReals().empty());
}

TEST(VariableInformation, EnumeratorsOfTheWrongKindAreRefused) {
  // An enumerator list must match the data type, so strings for an integer enumerator and ints for
  // a string or real enumerator are refused.
  EXPECT_THROW(CEnumVariableInformationObject("x", "", dvdtIntegerEnumerator, 0, NULL_IDENTIFIER,
                                              {"OK", "Low"}),
               std::invalid_argument);
  EXPECT_THROW(CEnumVariableInformationObject("x", "", dvdtStringEnumerator, 0, NULL_IDENTIFIER,
                                              {1, 2}),
               std::invalid_argument);
  EXPECT_THROW(CEnumVariableInformationObject("x", "", dvdtRealEnumerator, 0, NULL_IDENTIFIER,
                                              {1, 2}),
               std::invalid_argument);
}

TEST(VariableInformation, WarningAndCriticalPositionsMustNameEnumerators) {
  CEnumVariableInformationObject info("Battery Status", "", dvdtStringEnumerator, 5,
                                      NULL_IDENTIFIER, {"OK", "Low", "Depleted"});
  // A repeated position is appended again, so setting 1 twice gives the list {1, 1}.
  info.SetWarning(1);
  info.SetWarning(1);
  EXPECT_EQ(info.GetWarnings(), (IntList{1, 1}));
  info.SetCritical(2);
  EXPECT_EQ(info.GetCriticals(), (IntList{2}));

  // A position must lie in [0, count). With three enumerators, 3 and -1 both throw, and the list
  // keeps its earlier contents.
  EXPECT_THROW(info.SetCritical(3), std::out_of_range);
  EXPECT_THROW(info.SetWarning(-1), std::out_of_range);
  EXPECT_EQ(info.GetCriticals(), (IntList{2}));

  // A fourth enumerator widens the valid range, so position 3 is accepted now.
  info.Add("Replaced");
  info.SetCritical(3);
  EXPECT_EQ(info.GetCriticals(), (IntList{2, 3}));

  CEnumVariableInformationObject ints("i", "", dvdtIntegerEnumerator, 0, NULL_IDENTIFIER, {10});
  ints.SetWarning(0);
  // With a single enumerator only position 0 is valid.
  EXPECT_THROW(ints.SetWarning(1), std::out_of_range);
}

TEST(VariableInformation, KindsAreToldApartByType) {
  std::unique_ptr<CDeviceVariableInformationObject> ranged(
      new CRangedDeviceVariableInformationObject("r", "", dvdtReal, 0, NULL_IDENTIFIER));
  std::unique_ptr<CDeviceVariableInformationObject> enumerated(
      new CEnumVariableInformationObject("e", "", dvdtStringEnumerator, 0, NULL_IDENTIFIER));
  // dynamic_cast through a base pointer picks out each subclass, so code holding only the base can
  // tell ranged descriptions from enumerated ones.
  EXPECT_NE(dynamic_cast<CRangedDeviceVariableInformationObject*>(ranged.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CEnumVariableInformationObject*>(ranged.get()), nullptr);
  EXPECT_NE(dynamic_cast<CEnumVariableInformationObject*>(enumerated.get()), nullptr);
}

}  // namespace
}  // namespace hbt
