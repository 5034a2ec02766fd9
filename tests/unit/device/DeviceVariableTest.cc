/*
 * Checks the value semantics of SDeviceVariableObject and its VariableArray. A value holds scalar
 * members plus an array that GetArray creates on first use; the array holds element pointers that
 * resize keeps, appends fresh or drops from the end. Copying and assignment are deep and reshape
 * the target to the source. Equality compares the scalar members when neither side has elements,
 * compares element by element and recursively when either does, and treats an emptied array as no
 * elements.
 */
#include "DeviceVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hbt {
namespace {

// An array value whose elements carry the integers given.
SDeviceVariableObject IntArrayValue(std::initializer_list<int> values) {
  // GetArray creates the array here, and resize fills each new slot with a fresh element reached
  // through a pointer.
  SDeviceVariableObject v;
  VariableArray& array = *v.GetArray();
  array.resize(static_cast<unsigned>(values.size()));
  int i = 0;
  for (int n : values) array[i++]->nValue = n;
  return v;
}

// A default value has an empty string, a null identifier, zeroes for the numbers and year 0 in the
// date.
void ExpectEmpty(const SDeviceVariableObject& v) {
  EXPECT_EQ(v.strValue, "");
  EXPECT_EQ(v.idValue, NULL_IDENTIFIER);
  EXPECT_EQ(v.nValue, 0);
  EXPECT_EQ(v.rValue, 0.0);
  EXPECT_EQ(v.dateValue.nYear, 0);
}

TEST(DeviceVariable, FreshValueIsEmptyWithoutArray) {
  SDeviceVariableObject v;
  ExpectEmpty(v);
  // The array stays null until GetArray is first called.
  EXPECT_EQ(v.pArray, nullptr);
}

TEST(DeviceVariable, GetArrayCreatesOnceAndKeepsThePointer) {
  SDeviceVariableObject v;
  VariableArray* first = v.GetArray();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 0u);
  EXPECT_EQ(v.GetArray(), first);
  const SDeviceVariableObject& constView = v;
  EXPECT_EQ(constView.GetArray(), first);

  const SDeviceVariableObject fresh;
  // The const overload allocates as well, so even a const value never returns null from GetArray.
  EXPECT_NE(fresh.GetArray(), nullptr);  // the const form creates it too
}

TEST(DeviceVariable, ResizeKeepsLowerElementsAndFillsNewOnes) {
  VariableArray array;
  array.resize(2);
  ASSERT_EQ(array.size(), 2u);
  ExpectEmpty(*array[0]);
  ExpectEmpty(*array[1]);

  array[0]->strValue = "kept";
  SDeviceVariableObject* kept = array[0];
  // Resizing to the current size, growing or shrinking keeps the surviving element pointers;
  // growth appends empty elements and shrinking drops them from the end.
  array.resize(2);
  EXPECT_EQ(array[0], kept);
  array.resize(4);
  EXPECT_EQ(array[0], kept);
  EXPECT_EQ(array[0]->strValue, "kept");
  ExpectEmpty(*array[3]);
  array.resize(1);
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0], kept);
  array.resize(0);
  EXPECT_EQ(array.size(), 0u);
}

TEST(DeviceVariable, AssignmentDeepCopiesAndShrinksTheTarget) {
  SDeviceVariableObject source = IntArrayValue({1, 2, 3});
  source.strValue = "three";
  SDeviceVariableObject target = IntArrayValue({9, 9, 9, 9, 9});
  // The five-element target ends with three elements, and the scalar members are copied too.
  target = source;
  ASSERT_EQ(target.GetArray()->size(), 3u);
  EXPECT_EQ(target.strValue, "three");
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*target.GetArray())[i]->nValue, i + 1);
  EXPECT_EQ(target, source);

  // Deep: the copy owns its own elements.
  (*source.GetArray())[0]->nValue = 42;
  // After the copy, changing the source's element leaves the target's element at 1, because each
  // side owns its own elements.
  EXPECT_EQ((*target.GetArray())[0]->nValue, 1);
  EXPECT_NE((*target.GetArray())[0], (*source.GetArray())[0]);
}

TEST(DeviceVariable, AssigningAValueWithoutElementsEmptiesButKeepsTheArray) {
  SDeviceVariableObject target = IntArrayValue({5, 6});
  VariableArray* held = target.GetArray();
  SDeviceVariableObject scalar;
  scalar.nValue = 7;
  // A source with no array empties the target's array but keeps the same array object.
  target = scalar;
  EXPECT_EQ(target.GetArray(), held);
  EXPECT_EQ(held->size(), 0u);
  EXPECT_EQ(target.nValue, 7);
}

TEST(DeviceVariable, SelfAssignmentChangesNothing) {
  SDeviceVariableObject v = IntArrayValue({4, 5});
  v.strValue = "same";
  SDeviceVariableObject& alias = v;
  // Assigning a value to itself keeps its string and both elements.
  v = alias;
  EXPECT_EQ(v.strValue, "same");
  ASSERT_EQ(v.GetArray()->size(), 2u);
  EXPECT_EQ((*v.GetArray())[1]->nValue, 5);
}

TEST(DeviceVariable, CopyConstructorCopiesEverything) {
  SDeviceVariableObject source = IntArrayValue({8});
  source.idValue = ID_MODEL;
  SDeviceVariableObject copy(source);
  EXPECT_EQ(copy.idValue, ID_MODEL);
  ASSERT_EQ(copy.GetArray()->size(), 1u);
  EXPECT_EQ((*copy.GetArray())[0]->nValue, 8);

  SDeviceVariableObject date;
  // Date takes month, day and year in that order, as the checks below show.
  date.dateValue = Date{12, 31, 1999};
  SDeviceVariableObject dateCopy(date);
  EXPECT_EQ(dateCopy.dateValue.nMonth, 12);
  EXPECT_EQ(dateCopy.dateValue.nDay, 31);
  EXPECT_EQ(dateCopy.dateValue.nYear, 1999);
}

TEST(DeviceVariable, ScalarEquality) {
  SDeviceVariableObject a, b;
  EXPECT_EQ(a, b);

  a.strValue = "x";
  b.strValue = "y";
  EXPECT_NE(a, b);

  b.strValue = "x";
  a.rValue = 1.5;
  b.rValue = 1.5;
  EXPECT_EQ(a, b);
  b.nValue = 3;  // overwrites part of the real's storage
  EXPECT_NE(a, b);

  a.dateValue = Date{1, 2, 2000};
  // Dates that differ only in the year make the values unequal.
  b.dateValue = Date{1, 2, 2001};
  EXPECT_NE(a, b);
}

TEST(DeviceVariable, IdentifierTakesPartInEquality) {
  SDeviceVariableObject a, b;
  a.idValue = IDUPS_ALARM_ON_BATTERY;
  b.idValue = IDUPS_ALARM_LOW_BATTERY;
  EXPECT_NE(a, b);
  b.idValue = IDUPS_ALARM_ON_BATTERY;
  EXPECT_EQ(a, b);
}

TEST(DeviceVariable, AlarmListsWithDifferentAlarmsDiffer) {
  SDeviceVariableObject a, b;
  a.GetArray()->resize(1);
  b.GetArray()->resize(1);
  (*a.GetArray())[0]->idValue = IDUPS_ALARM_ON_BATTERY;
  (*b.GetArray())[0]->idValue = IDUPS_ALARM_OVERLOAD;
  EXPECT_NE(a, b);
  (*b.GetArray())[0]->idValue = IDUPS_ALARM_ON_BATTERY;
  EXPECT_EQ(a, b);
}

TEST(DeviceVariable, NaNRealIsNeverEqual) {
  SDeviceVariableObject a;
  a.rValue = std::numeric_limits<double>::quiet_NaN();
  SDeviceVariableObject b(a);
  // The real members are compared with ==, so a NaN makes a value unequal to its own copy and to
  // itself.
  EXPECT_NE(a, b);
  EXPECT_FALSE(a == a);
}

TEST(DeviceVariable, ArrayEquality) {
  SDeviceVariableObject none;
  SDeviceVariableObject one = IntArrayValue({1});
  // A value with elements never equals one without, in either order.
  EXPECT_NE(none, one);
  EXPECT_NE(one, none);

  // Elements decide; the scalar members of an array value carry nothing.
  SDeviceVariableObject a = IntArrayValue({1, 2});
  SDeviceVariableObject b = IntArrayValue({1, 2});
  a.strValue = "ignored";
  b.nValue = 77;
  // Once either side has elements, only the elements are compared, so a differing string or
  // integer is ignored.
  EXPECT_EQ(a, b);

  EXPECT_NE(a, IntArrayValue({1, 3}));
  // A different element or a different element count makes the values unequal.
  EXPECT_NE(a, IntArrayValue({1, 2, 3}));

  // An emptied array counts as no elements.
  SDeviceVariableObject emptied = IntArrayValue({1});
  emptied.GetArray()->resize(0);
  // A value whose array was resized to zero equals a fresh value whose array was never created.
  EXPECT_EQ(emptied, SDeviceVariableObject());
}

TEST(DeviceVariable, NestedArraysCopyAndCompareRecursively) {
  SDeviceVariableObject outer;
  outer.GetArray()->resize(2);
  *(*outer.GetArray())[1] = IntArrayValue({3, 4});
  SDeviceVariableObject copy;
  copy = outer;
  ASSERT_EQ((*copy.GetArray())[1]->GetArray()->size(), 2u);
  EXPECT_EQ((*(*copy.GetArray())[1]->GetArray())[1]->nValue, 4);
  EXPECT_EQ(copy, outer);
  (*(*copy.GetArray())[1]->GetArray())[1]->nValue = 5;
  // A change two levels down is found, because equality recurses into nested elements.
  EXPECT_NE(copy, outer);
}

}  // namespace
}  // namespace hbt
