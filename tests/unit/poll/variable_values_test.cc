// Comparing, copying and judging values by their description's data type.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ProcessedVariable.h"

namespace {

using hbt::SDeviceVariableObject;

// Only nValue is set; every other member keeps its default.
SDeviceVariableObject Int(int n) {
  SDeviceVariableObject v;
  v.nValue = n;
  return v;
}

SDeviceVariableObject Text(const char* text) {
  SDeviceVariableObject v;
  v.strValue = text;
  return v;
}

// The array is resized first, then filled; the casts match the unsigned size and int index the
// array takes.
SDeviceVariableObject Ints(const std::vector<int>& values) {
  SDeviceVariableObject v;
  v.GetArray()->resize(static_cast<unsigned>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*v.GetArray())[static_cast<int>(i)]->nValue = values[i];
  return v;
}

// Passed as a description's last argument, this makes the description describe an array, as the
// array tests below use it.
const hbt::IDENTIFIER kCount{0x7f000010UL};

TEST(CompareVariableTest, EqualityFollowsTheDataType) {
  hbt::CDeviceVariableInformationObject text("T", "", hbt::dvdtString, 0, hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject integer("I", "", hbt::dvdtInteger, 0, hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject real("R", "", hbt::dvdtReal, 0, hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject date("D", "", hbt::dvdtDate, 0, hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject id("X", "", hbt::dvdtIdentifier, 0, hbt::NULL_IDENTIFIER);

  // A text value compares only its text, whatever else the record holds.
  SDeviceVariableObject a = Text("On Line"), b = Text("On Line");
  // Differing integer members do not matter when the description says text.
  a.nValue = 1;
  b.nValue = 2;
  EXPECT_TRUE(compare_varibale(a, b, &text));
  EXPECT_FALSE(compare_varibale(Text("On Line"), Text("On Battery"), &text));
  EXPECT_TRUE(compare_varibale(Int(7), Int(7), &integer));
  EXPECT_FALSE(compare_varibale(Int(7), Int(8), &integer));
  SDeviceVariableObject r1, r2;
  r1.rValue = 230.0;
  r2.rValue = 230.0;
  EXPECT_TRUE(compare_varibale(r1, r2, &real));
  // Reals are compared exactly: a difference of 0.0000001 is enough to make them unequal.
  r2.rValue = 230.0000001;
  EXPECT_FALSE(compare_varibale(r1, r2, &real));
  SDeviceVariableObject d1, d2;
  d1.dateValue = {1, 31, 2001};
  d2.dateValue = {1, 31, 2001};
  EXPECT_TRUE(compare_varibale(d1, d2, &date));
  // Changing only the year is enough to make two dates unequal.
  d2.dateValue.nYear = 2002;
  EXPECT_FALSE(compare_varibale(d1, d2, &date));
  // Identifier-typed values are never equal, not even to themselves.
  SDeviceVariableObject x;
  x.idValue = hbt::IDENTIFIER(5);
  // Comparing a value with itself still gives false for this type.
  EXPECT_FALSE(compare_varibale(x, x, &id));
}

TEST(CompareVariableTest, ArraysCompareCountAndEveryElement) {
  hbt::CDeviceVariableInformationObject lines("L", "V", hbt::dvdtInteger, 0, kCount);
  EXPECT_TRUE(compare_varibale(Ints({230, 231}), Ints({230, 231}), &lines));
  EXPECT_FALSE(compare_varibale(Ints({230, 231}), Ints({230, 232}), &lines));
  // A shorter array is unequal even though its common element matches.
  EXPECT_FALSE(compare_varibale(Ints({230, 231}), Ints({230}), &lines));
  // A default value counts as an empty array, so the two are equal.
  EXPECT_TRUE(compare_varibale(SDeviceVariableObject(), Ints({}), &lines));
}

TEST(AssignVariableTest, CopiesTheTypedMemberAndResizesArrays) {
  hbt::CDeviceVariableInformationObject text("T", "", hbt::dvdtStringEnumerator, 0,
                                             hbt::NULL_IDENTIFIER);
  SDeviceVariableObject target = Int(3);
  // Only the text member is copied for a string enumerator, so nValue keeps its 3.
  assign_variable(target, Text("Low"), &text);
  EXPECT_EQ(target.strValue, "Low");
  EXPECT_EQ(target.nValue, 3);

  hbt::CDeviceVariableInformationObject lines("L", "V", hbt::dvdtInteger, 0, kCount);
  SDeviceVariableObject array = Ints({1, 2, 3});
  // The target shrinks from three elements to two before the values are copied.
  assign_variable(array, Ints({230, 231}), &lines);
  ASSERT_EQ(array.GetArray()->size(), 2u);
  EXPECT_EQ((*array.GetArray())[1]->nValue, 231);

  // An identifier-typed value copies nothing: the table's copy stays empty.
  hbt::CDeviceVariableInformationObject id("X", "", hbt::dvdtIdentifier, 0, hbt::NULL_IDENTIFIER);
  SDeviceVariableObject stored;
  SDeviceVariableObject source;
  source.idValue = hbt::IDENTIFIER(9);
  assign_variable(stored, source, &id);
  // The identifier member is not copied, so the stored value stays 0.
  EXPECT_EQ(static_cast<hbt::DWORD>(stored.idValue), 0u);
}

// A value and whether it must count as a warning and as critical.
struct RangeCase {
  int value;
  bool warning;
  bool critical;
};

TEST(IsSetTest, IntegerRangesIncludeBothBounds) {
  // The MinMax range gives the valid span and is not itself a state.
  hbt::CRangedDeviceVariableInformationObject info(
      "T", "C", hbt::dvdtInteger, hbt::VAR_LOG, hbt::NULL_IDENTIFIER,
      {hbt::CRange(hbt::MinMax, 0, 100), hbt::CRange(hbt::Warning, 25, 30),
       hbt::CRange(hbt::Critical, 30, 40)});
  // The bounds are inclusive: 30 lies in the warning range 25 to 30 and in the critical range 30
  // to 40, so it is both.
  const RangeCase cases[] = {{24, false, false}, {25, true, false}, {30, true, true},
                             {31, false, true},  {40, false, true}, {41, false, false}};
  for (const RangeCase& c : cases) {
    EXPECT_EQ(is_set(Int(c.value), hbt::Warning, &info), c.warning) << c.value;
    EXPECT_EQ(is_set(Int(c.value), hbt::Critical, &info), c.critical) << c.value;
  }
}

TEST(IsSetTest, RealRangesAndTheirTypes) {
  hbt::CRangedDeviceVariableInformationObject info(
      "V", "V", hbt::dvdtReal, 0, hbt::NULL_IDENTIFIER,
      {hbt::CRange(hbt::Warning, 190.0, 200.5), hbt::CRange(hbt::MinMax, 0.0, 300.0)});
  SDeviceVariableObject v;
  // 200.5 is the warning range's upper bound, which counts as inside.
  v.rValue = 200.5;
  EXPECT_TRUE(is_set(v, hbt::Warning, &info));
  EXPECT_FALSE(is_set(v, hbt::Critical, &info));
  v.rValue = 250.0;  // inside MinMax only
  EXPECT_FALSE(is_set(v, hbt::Warning, &info));
}

TEST(IsSetTest, EnumeratorsByTheirWarningAndCriticalMembers) {
  hbt::CEnumVariableInformationObject texts("C", "", hbt::dvdtStringEnumerator, 0,
                                            hbt::NULL_IDENTIFIER, {"Good", "Low", "Dead"});
  // SetWarning(1) marks the second enumerator, Low, counting from 0.
  texts.SetWarning(1);
  EXPECT_TRUE(is_set(Text("Low"), hbt::Warning, &texts));
  EXPECT_FALSE(is_set(Text("Low"), hbt::Critical, &texts));
  EXPECT_FALSE(is_set(Text("Good"), hbt::Warning, &texts));

  hbt::CEnumVariableInformationObject criticalOnly("C", "", hbt::dvdtStringEnumerator, 0,
                                                   hbt::NULL_IDENTIFIER, {"Good", "Low"});
  // Marking Low critical makes it critical only, not a warning.
  criticalOnly.SetCritical(1);
  EXPECT_FALSE(is_set(Text("Low"), hbt::Warning, &criticalOnly));
  EXPECT_TRUE(is_set(Text("Low"), hbt::Critical, &criticalOnly));

  hbt::CEnumVariableInformationObject ints("S", "", hbt::dvdtIntegerEnumerator, 0,
                                           hbt::NULL_IDENTIFIER, {0, 1, 2});
  ints.SetCritical(2);
  EXPECT_TRUE(is_set(Int(2), hbt::Critical, &ints));
  EXPECT_FALSE(is_set(Int(1), hbt::Critical, &ints));
}

TEST(IsSetTest, WrongDescriptionClassOrTypeIsNeverSet) {
  // An integer described without ranges, an enumerator described without
  // enumerators' class, a text: none can be in a state.
  hbt::CDeviceVariableInformationObject plainInt("I", "", hbt::dvdtInteger, 0, hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject plainEnum("E", "", hbt::dvdtStringEnumerator, 0,
                                                  hbt::NULL_IDENTIFIER);
  hbt::CDeviceVariableInformationObject text("T", "", hbt::dvdtString, 0, hbt::NULL_IDENTIFIER);
  EXPECT_FALSE(is_set(Int(30), hbt::Warning, &plainInt));
  EXPECT_FALSE(is_set(Text("Low"), hbt::Warning, &plainEnum));
  EXPECT_FALSE(is_set(Text("Low"), hbt::Critical, &text));
  // With no description at all the value is never in a state.
  EXPECT_FALSE(is_set(Int(30), hbt::Warning, nullptr));
}

TEST(IsSetTest, AnArrayIsSetWhenAnyElementIs) {
  hbt::CRangedDeviceVariableInformationObject lines("L", "V", hbt::dvdtInteger, 0, kCount,
                                                    {hbt::CRange(hbt::Critical, 0, 90)});
  // Neither 230 nor 231 falls in 0 to 90, so the array is not critical.
  EXPECT_FALSE(is_set(Ints({230, 231}), hbt::Critical, &lines));
  EXPECT_TRUE(is_set(Ints({230, 80}), hbt::Critical, &lines));
  // An empty array has no element to be in a state.
  EXPECT_FALSE(is_set(Ints({}), hbt::Critical, &lines));
}

}  // namespace
