// Form fields read as device values and checked against their variable's
// description: ranges, enumerators, dates, texts and the refusal of
// anything that does not read as the type.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FieldCheck.h"
#include "VariableInformation.h"

namespace {

using hbt::CDeviceVariableInformationObject;
using hbt::CEnumVariableInformationObject;
using hbt::CRange;
using hbt::CRangedDeviceVariableInformationObject;
using hbt::SDeviceVariableObject;

// Groups what one check returns: the pass or fail, the error text and the value read.
struct Outcome {
  bool ok;
  std::string error;
  SDeviceVariableObject value;
};

// The variable's US English name is passed because the error texts name the variable by it.
Outcome Check(const CDeviceVariableInformationObject& info, const std::string& text) {
  Outcome out;
  out.ok =
      webform::CheckFieldValue(info, info.GetName(hbt::langUSEnglish), text, out.value, out.error);
  return out;
}

// Builds a ranged variable description with an empty second text, 0 and no identifier, so only its
// type and ranges matter.
std::unique_ptr<CRangedDeviceVariableInformationObject> Ranged(const char* name,
                                                               hbt::DeviceVariableDataType type,
                                                               std::initializer_list<CRange> r) {
  return std::make_unique<CRangedDeviceVariableInformationObject>(name, "", type, 0,
                                                                  hbt::NULL_IDENTIFIER, r);
}

TEST(FieldCheck, RealRangeTakesItsBoundsAndNothingBelow) {
  auto info = Ranged("Transfer Voltage", hbt::dvdtReal,
                     {CRange(hbt::MinMax, 90.0, 140.0), CRange(hbt::Warning, 100.0, 110.0)});
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"90", true},     {"140", true},     {"140.0", true}, {"115.5", true},
               {"89.9", false},  {"140.01", false}, {"abc", false},  {"nan", false},
               {"1e999", false}, {"", false},       {" 100 ", true}};
  for (const Case& c : cases) {
    Outcome out = Check(*info, c.text);
    EXPECT_EQ(c.ok, out.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ("Error:  Transfer Voltage must be between 90.000000 and 140.000000", out.error)
          << c.text;
    }
  }
  EXPECT_DOUBLE_EQ(115.5, Check(*info, "115.5").value.rValue);
}

TEST(FieldCheck, IntegerRangeWarningBandIsNoLimit) {
  // The Critical band 0..5 is not a limit either; only MinMax 12..600 is, and text that is not a
  // whole number or overflows an int ("12x", "1.5", 99999999999) gets the range message too.
  auto info = Ranged("Seconds Until Shutdown", hbt::dvdtInteger,
                     {CRange(hbt::Critical, 0, 5), CRange(hbt::MinMax, 12, 600)});
  EXPECT_TRUE(Check(*info, "12").ok);
  EXPECT_EQ(600, Check(*info, "600").value.nValue);
  for (const char* bad : {"11", "601", "-5", "12x", "99999999999", "1.5"}) {
    Outcome out = Check(*info, bad);
    EXPECT_FALSE(out.ok) << bad;
    EXPECT_EQ("Error:  Seconds Until Shutdown must be between 12 and 600", out.error) << bad;
  }
}

TEST(FieldCheck, NumberWithoutRangeMustStillBeANumber) {
  // Without a range, only reading as a number is checked: -42 passes, "forty" gets "must be a
  // number".
  CDeviceVariableInformationObject info("Count", "", hbt::dvdtInteger, 0, hbt::NULL_IDENTIFIER);
  EXPECT_TRUE(Check(info, "-42").ok);
  EXPECT_EQ(-42, Check(info, "-42").value.nValue);
  Outcome out = Check(info, "forty");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("Error:  Count must be a number", out.error);

  CDeviceVariableInformationObject real("Level", "", hbt::dvdtReal, 0, hbt::NULL_IDENTIFIER);
  EXPECT_TRUE(Check(real, "-0.25").ok);
  // Hexadecimal text is refused for a real.
  EXPECT_EQ("Error:  Level must be a number", Check(real, "0x10").error);
}

TEST(FieldCheck, IntegerEnumeratorListsItsMembers) {
  CEnumVariableInformationObject info("Sensitivity", "", hbt::dvdtIntegerEnumerator, 0,
                                      hbt::NULL_IDENTIFIER, {0, 1, 2});
  EXPECT_TRUE(Check(info, "2").ok);
  for (const char* bad : {"5", "x", ""}) {
    Outcome out = Check(info, bad);
    EXPECT_FALSE(out.ok) << bad;
    // Refusals list the members joined by commas without spaces.
    EXPECT_EQ("Error:  Sensitivity must be a member of the following list 0,1,2", out.error);
  }
}

TEST(FieldCheck, TextEnumeratorIsExactAndCaseSensitive) {
  CEnumVariableInformationObject info("Audible Alarm", "", hbt::dvdtStringEnumerator, 0,
                                      hbt::NULL_IDENTIFIER, {"Enabled", "Disabled"});
  Outcome ok = Check(info, "Disabled");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ("Disabled", ok.value.strValue);
  // "enabled" fails against "Enabled": members must match exactly, case included.
  Outcome out = Check(info, "enabled");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("Error:  Audible Alarm must be a member of the following list Enabled,Disabled",
            out.error);
}

TEST(FieldCheck, RealEnumeratorMatchesExactly) {
  CEnumVariableInformationObject info("Nominal", "", hbt::dvdtRealEnumerator, 0,
                                      hbt::NULL_IDENTIFIER);
  // The real members are set after construction; the refusal lists them with six decimals, and
  // 60.5 is not one.
  info.Reals = {50.0, 60.0};
  EXPECT_TRUE(Check(info, "60").ok);
  EXPECT_EQ("Error:  Nominal must be a member of the following list 50.000000,60.000000",
            Check(info, "60.5").error);
}

TEST(FieldCheck, TextLengthRange) {
  // The range bounds the text's length: "rack-12" (7 characters) fits 1..8, while the empty text
  // and the 13-character text are refused.
  auto info = Ranged("Identifier", hbt::dvdtString, {CRange(hbt::MinMax, 1, 8)});
  EXPECT_TRUE(Check(*info, "rack-12").ok);
  EXPECT_EQ("rack-12", Check(*info, "rack-12").value.strValue);
  EXPECT_EQ("Error:  Identifier must be between 1 and 8 characters in length",
            Check(*info, "").error);
  EXPECT_FALSE(Check(*info, "much too long").ok);
  // Without a range any text goes, markup included: it is escaped where shown.
  CDeviceVariableInformationObject free("Note", "", hbt::dvdtString, 0, hbt::NULL_IDENTIFIER);
  // Without a range any text passes, markup included.
  EXPECT_TRUE(Check(free, "<b>x</b>").ok);
}

TEST(FieldCheck, Dates) {
  CDeviceVariableInformationObject info("Battery Replaced", "", hbt::dvdtDate, 0,
                                        hbt::NULL_IDENTIFIER);
  // Dates are read month/day/year.
  Outcome ok = Check(info, "7/4/2003");
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(7, ok.value.dateValue.nMonth);
  EXPECT_EQ(4, ok.value.dateValue.nDay);
  EXPECT_EQ(2003, ok.value.dateValue.nYear);
  // 02/30/2005 passes: the day is held to 1..31 but not to its month's length.
  EXPECT_TRUE(Check(info, "02/30/2005").ok);
  for (const char* bad :
       {"13/1/2003", "0/1/2003", "1/32/2003", "1/1/999", "1/1", "a/b/c", "1/1/2003/4", ""}) {
    Outcome out = Check(info, bad);
    EXPECT_FALSE(out.ok) << bad;
    EXPECT_EQ("Error:  Invalid Date Format for Battery Replaced", out.error) << bad;
  }
}

TEST(FieldCheck, IdentifierTypeIsUnknown) {
  CDeviceVariableInformationObject info("Alarms", "", hbt::dvdtIdentifier, 0, hbt::NULL_IDENTIFIER);
  // An identifier-typed variable is refused whatever the text, with the unknown-type message.
  Outcome out = Check(info, "1");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ("Error:  Unknown paremter type: Alarms", out.error);
}

}  // namespace
