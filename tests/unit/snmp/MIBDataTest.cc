// Variable bindings: limits applied when a value is made, and the type
// checks of the constructors and conversions.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "MIBData.h"
#include "SnmpMessages.h"

namespace {

using snmp_test::kEncodingErrorText;
using snmp_test::ThrownText;

class MIBDataTest : public ::testing::Test {
 protected:
  snmp_test::Messages messages;
};

TEST_F(MIBDataTest, ValuesAreLimitedWhenMade) {
  // Unsigned values above the maximum are cut down to it, so 500 with a maximum of 100 reads back
  // as 100.
  EXPECT_EQ(static_cast<unsigned>(CMIBData(500u, 100u, CMIBData::mdtUnsigned)), 100u);
  // Positive values have a floor of 1 besides the maximum, so 0 becomes 1 while 500 is still cut
  // to 100.
  EXPECT_EQ(static_cast<unsigned>(CMIBData(0u, 100u, CMIBData::mdtPositive)), 1u);
  EXPECT_EQ(static_cast<unsigned>(CMIBData(500u, 100u, CMIBData::mdtPositive)), 100u);
  // Integer bindings take a minimum and a maximum: -5 limited to [0, 10] reads back as 0, and 50
  // as 10.
  EXPECT_EQ(static_cast<int>(CMIBData(-5, 0, 10, CMIBData::mdtInteger)), 0);
  EXPECT_EQ(static_cast<int>(CMIBData(50, 0, 10, CMIBData::mdtInteger)), 10);
  // The bounds themselves are kept, so INT_MIN limited to [INT_MIN, INT_MAX] reads back unchanged.
  EXPECT_EQ(static_cast<int>(CMIBData(INT_MIN, INT_MIN, INT_MAX, CMIBData::mdtInteger)), INT_MIN);
  // Time ticks have no limit.
  EXPECT_EQ(static_cast<unsigned>(CMIBData(7u, 5u, CMIBData::mdtTimeTicks)), 7u);
  // A negative reading handed over as unsigned meets the binding maximum.
  EXPECT_EQ(static_cast<unsigned>(
                CMIBData(static_cast<unsigned>(-3), 0x7fffffffu, CMIBData::mdtUnsigned)),
            0x7fffffffu);
}

// The kept length is the smaller of the given maximum and a cap of 255 characters; the 'x' at the
// start shows that the head of the text is what is kept.
TEST_F(MIBDataTest, TextsAreCutToTheSmallerLimit) {
  std::string text(300, 'a');
  text[0] = 'x';
  EXPECT_EQ(std::string(CMIBData(text.c_str(), 255, CMIBData::mdtOctetString)),
            text.substr(0, 255));
  EXPECT_EQ(std::string(CMIBData(text.c_str(), 10, CMIBData::mdtOctetString)), text.substr(0, 10));
  // A maximum of 100000 still yields only 255 characters.
  EXPECT_EQ(std::string(CMIBData(text.c_str(), 100000, CMIBData::mdtOctetString)),
            text.substr(0, 255));
  EXPECT_EQ(std::string(CMIBData("short", 255, CMIBData::mdtOctetString)), "short");
  // A null text makes an empty string rather than a failure.
  EXPECT_EQ(std::string(CMIBData(static_cast<const char*>(nullptr), 255, CMIBData::mdtOctetString)),
            "");
}

// An object identifier is copied up to and including its terminating 0, so nothing after the 0 is
// kept.
TEST_F(MIBDataTest, IdentifiersAreCopiedUpToTheirZero) {
  unsigned source[] = {2, 1, 33, 0, 99};
  CMIBData value(source, CMIBData::mdtObjectId);
  value.SetOID(source);
  // The source changes after copying, so the checks below read 2, not 7, because the value holds
  // its own copy.
  source[0] = 7;
  const unsigned* copy = value;
  EXPECT_EQ(std::vector<unsigned>(copy, copy + 4), (std::vector<unsigned>{2, 1, 33, 0}));
  EXPECT_EQ(std::vector<unsigned>(value.GetOID(), value.GetOID() + 4),
            (std::vector<unsigned>{2, 1, 33, 0}));
  // An identifier whose first element is 0 is empty; only that element is checked.
  const unsigned empty[] = {0, 5};
  value.SetOID(empty);
  EXPECT_EQ(value.GetOID()[0], 0u);
  // A value that is not an identifier gives a null OID pointer.
  EXPECT_EQ(CMIBData(1u, 1u, CMIBData::mdtUnsigned).GetOID(), nullptr);
}

// Each constructor accepts only the types that fit its argument, and each conversion only the type
// the value holds; every mismatch throws the encoding error, read by ThrownText as prefix plus
// text.
TEST_F(MIBDataTest, WrongTypesThrow) {
  const unsigned oid[] = {1, 0};
  EXPECT_EQ(ThrownText([] { CMIBData(1u, 5u, CMIBData::mdtOctetString); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([] { CMIBData(1u, 5u, CMIBData::mdtInteger); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([] { CMIBData(1, 0, 5, CMIBData::mdtOctetString); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([] { CMIBData(1, 0, 5, CMIBData::mdtUnsigned); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([] { CMIBData("x", 5, CMIBData::mdtInteger); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([&] { CMIBData(oid, CMIBData::mdtUnsigned); }), kEncodingErrorText);
  // A type made by casting the number 9 is rejected the same way.
  EXPECT_EQ(ThrownText([] { CMIBData(1u, 5u, static_cast<CMIBData::DataType>(9)); }),
            kEncodingErrorText);

  CMIBData text("x", 5, CMIBData::mdtOctetString);
  // The conversions run inside lambdas so that their throw is caught by ThrownText; the (void)
  // keeps the result from being needed.
  EXPECT_EQ(ThrownText([&] { (void)static_cast<int>(text); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([&] { (void)static_cast<unsigned>(text); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([&] { (void)static_cast<const unsigned*>(text); }), kEncodingErrorText);
  // Signed and unsigned numbers are kept apart: an integer value does not convert to unsigned.
  CMIBData number(1, 0, 5, CMIBData::mdtInteger);
  EXPECT_EQ(ThrownText([&] { (void)static_cast<const char*>(number); }), kEncodingErrorText);
  EXPECT_EQ(ThrownText([&] { (void)static_cast<unsigned>(number); }), kEncodingErrorText);
}

}  // namespace
