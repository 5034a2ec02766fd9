/*
 * Tests hbt::IDENTIFIER, which converts to hbt::DWORD, defaults to 0 and compares by value with
 * other identifiers and with plain integers. hbt::IDPredictor is checked as an unsigned 32-bit
 * ordering. That is also the order hbt::IdentifierSet iterates in, and hbt::LanguageStrings keys
 * its texts by identifier value.
 */
#include <gtest/gtest.h>

#include "DataType.h"

namespace {

using hbt::IDENTIFIER;

TEST(IdentifierTest, DefaultIsZeroAndValuesCompareByValue) {
  EXPECT_EQ(static_cast<hbt::DWORD>(IDENTIFIER()), 0u);
  EXPECT_TRUE(IDENTIFIER(42UL) == IDENTIFIER(42UL));
  EXPECT_FALSE(IDENTIFIER(42UL) != IDENTIFIER(42UL));
  EXPECT_TRUE(IDENTIFIER(42UL) != IDENTIFIER(43UL));
}

TEST(IdentifierTest, ComparesWithPlainIntegersOfAnyType) {
  const IDENTIFIER id(5UL);
  EXPECT_TRUE(id == 5);
  EXPECT_TRUE(5 == id);
  EXPECT_TRUE(id == 5u);
  EXPECT_TRUE(id == 5UL);
  EXPECT_TRUE(id != 6);
  EXPECT_TRUE(6 != id);
  EXPECT_FALSE(id == 6L);
  // The top bit is part of the 32-bit value, not a sign.
  EXPECT_TRUE(IDENTIFIER(0xFFFFFFFFUL) == -1);
}

TEST(IdentifierTest, AssignmentStoresAndReturnsTheValue) {
  IDENTIFIER id;
  const hbt::DWORD stored = (id = 0x80000001UL);
  EXPECT_EQ(stored, 0x80000001u);
  EXPECT_TRUE(id == 0x80000001u);
  IDENTIFIER other;
  other = id;
  EXPECT_EQ(other, id);
}

TEST(IdentifierTest, TopBitOrdersAfterLowerValues) {
  const IDENTIFIER low(0x7FFFFFFFUL);
  const IDENTIFIER high(0x80000001UL);
  // 0x80000001 sorts after 0x7FFFFFFF, which a signed comparison would reverse.
  EXPECT_TRUE(hbt::IDPredictor()(low, high));
  EXPECT_FALSE(hbt::IDPredictor()(high, low));

  // Inserted out of order, the set still iterates in ascending unsigned order.
  hbt::IdentifierSet set{high, IDENTIFIER(1UL), low, IDENTIFIER(0x80000000UL)};
  std::vector<hbt::DWORD> order;
  for (const IDENTIFIER& id : set) order.push_back(id);
  EXPECT_EQ(order, (std::vector<hbt::DWORD>{1u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u}));
}

TEST(IdentifierTest, LanguageStringsKeyByValue) {
  hbt::LanguageStrings texts;
  texts[IDENTIFIER(1UL)] = "English";
  // The same value is the same key, so the second text replaces the first.
  texts[IDENTIFIER(1UL)] = "US English";
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.begin()->second, "US English");
}

}  // namespace
