// The Q1 reply parsers and command texts on their own.
#include <gtest/gtest.h>

#include <string>

#include "Q1Commands.h"
#include "Q1Replies.h"

namespace q1 {
namespace {

// The usual 47-byte layout; its status digits 10010001 give the bits 0x91 checked below.
const std::string kStatus47 = "(208.4 140.0 208.4 034 59.9 27.4 35.0 10010001\r";
// The same values with all seven blanks removed: 47 − 7 = 40 bytes.
const std::string kStatus40 = "(208.4140.0208.403459.927.435.010010001\r";

// Inside this namespace the unqualified name Status now means this helper, which is why the tests
// spell the struct q1::Status.
bool Status(const std::string& reply, Status* out) {
  return ParseStatus(reply.data(), reply.size(), out);
}

TEST(Q1Status, UsualLayoutGivesEveryField) {
  ASSERT_EQ(kStatus47.size(), kStatusLength);
  q1::Status s;
  ASSERT_TRUE(Status(kStatus47, &s));
  EXPECT_DOUBLE_EQ(s.inputVoltage, 208.4);
  EXPECT_DOUBLE_EQ(s.inputFaultVoltage, 140.0);
  EXPECT_DOUBLE_EQ(s.outputVoltage, 208.4);
  EXPECT_EQ(s.load, 34);
  EXPECT_DOUBLE_EQ(s.inputFrequency, 59.9);
  EXPECT_DOUBLE_EQ(s.batteryVoltage, 27.4);
  EXPECT_DOUBLE_EQ(s.temperature, 35.0);
  EXPECT_TRUE(s.Bit(kOnBattery));
  EXPECT_FALSE(s.Bit(kBatteryLow));
  EXPECT_FALSE(s.Bit(kBypassActive));
  EXPECT_TRUE(s.Bit(kUpsFailed));
  EXPECT_TRUE(s.Bit(kBeeperOn));
  // The digits are read with the first one as the highest bit: 1·0x80 + 1·0x10 + 1·0x01 = 0x91.
  EXPECT_EQ(s.bits, 0x91u);
}

TEST(Q1Status, QjnLayoutIsExpandedToTheUsualOne) {
  std::string qjn;
  for (char c : kStatus47)
    if (c != ' ') qjn += c;
  ASSERT_EQ(qjn, kStatus40);
  ASSERT_EQ(qjn.size(), kQjnStatusLength);
  std::string expanded;
  // Expansion puts the blanks back at their fixed places and must give the 47-byte reply byte for
  // byte.
  ASSERT_TRUE(ExpandQjnStatus(qjn.data(), qjn.size(), &expanded));
  EXPECT_EQ(expanded, kStatus47);
  EXPECT_TRUE(LooksLikeStatus(qjn.data(), qjn.size()));
}

TEST(Q1Status, ExpansionWantsExactlyFortyBytes) {
  std::string out = "untouched";
  const std::string short39 = kStatus40.substr(0, 39);
  // A failed expansion leaves the output string as it was, whether the input is 39 bytes, 47 bytes
  // or null.
  EXPECT_FALSE(ExpandQjnStatus(short39.data(), short39.size(), &out));
  EXPECT_FALSE(ExpandQjnStatus(kStatus47.data(), kStatus47.size(), &out));
  EXPECT_FALSE(ExpandQjnStatus(nullptr, 0, &out));
  EXPECT_EQ(out, "untouched");
}

// The probe accepts only 47 or 40 bytes led by "(": 46 bytes, 48 bytes, a "#" lead and an empty
// reply are all refused.
TEST(Q1Status, ProbeAcceptsOnlyTheTwoLayouts) {
  const struct {
    std::string reply;
    bool accepted;
  } cases[] = {
      {kStatus47, true},
      {kStatus40, true},
      {kStatus47.substr(0, 46), false},
      {kStatus47 + "\r", false},
      {"#" + kStatus47.substr(1), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeStatus(c.reply.data(), c.reply.size()), c.accepted) << c.reply;
  }
}

// Each field must be plain digits with at most one point: nan, inf, exponents, dashes, a sign, a
// fraction in the load, a ninth status digit or an overlong number each reject the whole reply.
TEST(Q1Status, MalformedRepliesAreRefused) {
  const char* cases[] = {
      "",
      "(",
      "(208.4 140.0 208.4 034 59.9 27.4 35.0\r",           // seven fields
      "208.4 140.0 208.4 034 59.9 27.4 35.0 00000000\r",   // no "("
      "(208.4 140.0 208.4 034 59.9 27.4 --.- 00000000\r",  // dashes for a value
      "(nan 140.0 208.4 034 59.9 27.4 35.0 00000000\r",
      "(inf 140.0 208.4 034 59.9 27.4 35.0 00000000\r",
      "(1e3 140.0 208.4 034 59.9 27.4 35.0 00000000\r",
      "(208.4 140.0 208.4 -34 59.9 27.4 35.0 00000000\r",  // negative load
      "(208.4 140.0 208.4 34.5 59.9 27.4 35.0 00000000\r",  // load not whole
      "(208.4 140.0 208.4 034 59.9 27.4 35.0 000000000\r",  // nine status digits
      "(208.4 140.0 208.4 034 59.9 27.4 35.0 0000000g\r",
      "(9999999.0 140.0 208.4 034 59.9 27.4 35.0 00000000\r",  // beyond any field
      "(208.4 140.0 208.4 99999999999 59.9 27.4 35.0 00000000\r",
      "(208..4 140.0 208.4 034 59.9 27.4 35.0 00000000\r",
      "(. 140.0 208.4 034 59.9 27.4 35.0 00000000\r",
  };
  for (const char* reply : cases) {
    q1::Status s;
    EXPECT_FALSE(Status(reply, &s)) << reply;
  }
}

// Several of these cases are exactly 47 bytes yet still refused, so length alone is not enough:
// the blanks must sit at their fixed places, each field must be full, and the reply must end in
// one carriage return.
TEST(Q1Status, OnlyTheWholeFixedLengthReplyIsAccepted) {
  const std::string body = kStatus47.substr(0, kStatus47.size() - 1);
  const struct {
    std::string what, reply;
  } cases[] = {
      {"trailing bytes", kStatus47 + " trailing noise"},
      {"no carriage return", body + " "},
      {"a blank before the carriage return", body.substr(1) + " \r"},
      {"short fields", "(1 2 3 4 5 6 -7 1\r"},
      {"a carriage return inside", body.substr(0, 20) + "\r" + body.substr(21) + "\r"},
      {"two blanks, a digit fewer", "(208.4  40.0 208.4 034 59.9 27.4 35.0 10010001\r"},
      {"a blank at the start", "( 08.4 140.0 208.4 034 59.9 27.4 35.0 10010001\r"},
      {"a tab for a blank", "(208.4\t140.0 208.4 034 59.9 27.4 35.0 10010001\r"},
  };
  for (const auto& c : cases) {
    q1::Status s;
    EXPECT_FALSE(Status(c.reply, &s)) << c.what;
  }
}

TEST(Q1Status, NulByteInsideAFieldIsRefused) {
  std::string reply = kStatus47;
  // The NUL sits inside the first field while the length stays 47; the parse goes by the given
  // size and must refuse the byte rather than stop at it.
  reply[3] = '\0';
  q1::Status s;
  EXPECT_FALSE(Status(reply, &s));
}

// Any status digit other than 0 or 1, a blank included, refuses the whole reply; otherwise the
// first digit is b7.
TEST(Q1Status, StatusDigitsAreEightBitsFromB7Down) {
  const struct {
    const char* digits;
    bool accepted;
    unsigned bits;
  } cases[] = {{"00000000", true, 0x00},  {"11111111", true, 0xff},  {"10000000", true, 0x80},
               {"00000001", true, 0x01},  {"01000000", true, 0x40},  {"22222222", false, 0},
               {"0000000F", false, 0},    {"30000000", false, 0},    {"0000000 ", false, 0}};
  for (const auto& c : cases) {
    q1::Status s;
    const std::string reply = "(208.4 140.0 208.4 034 59.9 27.4 35.0 " + std::string(c.digits) + "\r";
    // Only the eight digits change between cases, so the reply stays exactly kStatusLength.
    ASSERT_EQ(reply.size(), kStatusLength);
    ASSERT_EQ(Status(reply, &s), c.accepted) << c.digits;
    if (c.accepted) {
      EXPECT_EQ(s.bits, c.bits) << c.digits;
    }
  }
}

TEST(Q1Status, QjnReplyWithBlanksIsNotExpanded) {
  std::string qjn = kStatus40;
  // A blank anywhere in the 40-byte form is refused, so a 47-byte layout cut short cannot pass as
  // the QJN form.
  qjn[10] = ' ';
  std::string out;
  EXPECT_FALSE(ExpandQjnStatus(qjn.data(), qjn.size(), &out));
}

// A rating needs a "#" lead and exactly four fields with a whole, non-negative current; on refusal
// the output keeps its earlier values, shown by current staying 77.
TEST(Q1Rating, FourFieldsOrNothing) {
  Rating r;
  const std::string good = "#120.0 012 24.00 60.0\r";
  ASSERT_TRUE(ParseRating(good.data(), good.size(), &r));
  EXPECT_DOUBLE_EQ(r.voltage, 120.0);
  EXPECT_EQ(r.current, 12);
  EXPECT_DOUBLE_EQ(r.batteryVoltage, 24.0);
  EXPECT_DOUBLE_EQ(r.frequency, 60.0);
  for (const char* bad : {"#120.0 012 24.00\r", "(120.0 012 24.00 60.0\r", "#120.0 12.5 24 60\r",
                          "#120.0 -12 24 60\r", "F\r", ""}) {
    Rating untouched;
    untouched.current = 77;
    EXPECT_FALSE(ParseRating(bad, std::char_traits<char>::length(bad), &untouched)) << bad;
    EXPECT_EQ(untouched.current, 77);
  }
}

TEST(Q1Identity, FixedLayoutWithTrimmedFields) {
  const std::string good = "#ORVIK           OR-1000    2.30      \r";
  // The good identity is 39 bytes; the one with a blank fewer is refused.
  ASSERT_EQ(good.size(), kIdentityLength);
  Identity id;
  ASSERT_TRUE(ParseIdentity(good.data(), good.size(), &id));
  EXPECT_EQ(id.model, "OR-1000");
  EXPECT_EQ(id.version, "2.30");

  // Model and version are trimmed of blanks, so all-blank fields give empty strings rather than a
  // refusal.
  const std::string blank = "#ORVIK                                \r";
  ASSERT_TRUE(ParseIdentity(blank.data(), blank.size(), &id));
  EXPECT_EQ(id.model, "");
  EXPECT_EQ(id.version, "");

  std::string moved = good;
  // Index 16 is the last blank before the model field; a letter there shifts the layout and is
  // refused, as is a control byte inside the model field at index 20.
  moved[16] = 'X';
  std::string noisy = good;
  noisy[20] = '\x01';
  for (const std::string& bad : {good.substr(0, 38), good + "\r", moved, noisy,
                                 "(" + good.substr(1), std::string("I\r")}) {
    EXPECT_FALSE(ParseIdentity(bad.data(), bad.size(), &id)) << bad;
  }
}

// The charge comes from the sixth field as a whole number; for the beeper, the final field reads
// as on for 01 and 1F and as off for 00 and F0.
TEST(Q1ExtraStatus, CapacityAndBeeperFlag) {
  const struct {
    const char* reply;
    double charge;
    bool beeper;
  } cases[] = {{"#120.3 120.3 035 60.0 27.4 100 25.0 01\r", 100, true},
               {"#120.3 120.3 035 60.0 27.4 087 25.0 00\r", 87, false},
               {"#0 0 0 0 0 5 0 F0\r", 5, false},
               {"#0 0 0 0 0 5 0 1F\r", 5, true}};
  for (const auto& c : cases) {
    ExtraStatus e;
    ASSERT_TRUE(ParseExtraStatus(c.reply, std::char_traits<char>::length(c.reply), &e)) << c.reply;
    EXPECT_DOUBLE_EQ(e.batteryCharge, c.charge);
    EXPECT_EQ(e.beeperOn, c.beeper);
  }
  // Refused: a field missing or added, a fractional charge, a letter for a digit, no closing
  // carriage return, or a byte before the "#".
  for (const char* bad : {"#120.3 120.3 035 60.0 27.4 100 25.0\r",
                          "#120.3 120.3 035 60.0 27.4 99.5 25.0 01\r", "D\r", "",
                          "#120.3 120.3 035 60.0 27.4 100 25.0 01",       // cut before the end
                          "#120.3 120.3 035 60.0 27.4 100 25.0 01 07\r",  // a ninth field
                          "#120.3 120.3 035 60.0 27.4 1O0 25.0 01\r",     // a letter for a digit
                          "x#120.3 120.3 035 60.0 27.4 100 25.0 01\r"}) {
    ExtraStatus e;
    EXPECT_FALSE(ParseExtraStatus(bad, std::char_traits<char>::length(bad), &e)) << bad;
  }
}

// Plain units take seconds, in tenths of a minute below 55 s (45 s → ceil(45/6) = 8 → "S.8", 54 →
// ".9") and in whole minutes rounded up from 55 s on (61 → "02"), up to 99 minutes = 5940 s. QJN
// units take 1 to 99 minutes and send no R part.
TEST(Q1Commands, ShutdownTexts) {
  const struct {
    bool qjn;
    int delay;
    const char* text;  // nullptr: refused
  } cases[] = {
      {false, 45, "S.8R9999"},   {false, 120, "S02R9999"}, {false, 0, "S.0R9999"},
      {false, 54, "S.9R9999"},   {false, 55, "S01R9999"},  {false, 59, "S01R9999"},
      {false, 60, "S01R9999"},   {false, 61, "S02R9999"},  {false, 5940, "S99R9999"},
      {false, 5941, nullptr},    {false, -1, nullptr},     {true, 1, "S01"},
      {true, 10, "S10"},         {true, 99, "S99"},        {true, 0, nullptr},
      {true, 100, nullptr},      {true, -5, nullptr},
  };
  for (const auto& c : cases) {
    const auto text = ShutdownCommand(c.qjn, c.delay);
    if (c.text) {
      ASSERT_TRUE(text.has_value()) << c.delay;
      EXPECT_EQ(*text, c.text);
    } else {
      EXPECT_FALSE(text.has_value()) << c.delay;
    }
  }
}

// The restore time is four zero-padded minutes from 0 to 9999; 30 s gives ".5" like the shutdown
// text, and a QJN delay of 0 is refused here too.
TEST(Q1Commands, RestartTexts) {
  const struct {
    bool qjn;
    int delay, minutes;
    const char* text;
  } cases[] = {
      {false, 120, 1, "S02R0001"}, {false, 30, 10, "S.5R0010"}, {false, 30, 9999, "S.5R9999"},
      {false, 30, 0, "S.5R0000"},  {false, 30, 10000, nullptr}, {false, 30, -1, nullptr},
      {true, 2, 30, "S02R0030"},   {true, 0, 30, nullptr},
  };
  for (const auto& c : cases) {
    const auto text = RestartCommand(c.qjn, c.delay, c.minutes);
    if (c.text) {
      ASSERT_TRUE(text.has_value()) << c.delay << "/" << c.minutes;
      EXPECT_EQ(*text, c.text);
    } else {
      EXPECT_FALSE(text.has_value()) << c.delay << "/" << c.minutes;
    }
  }
}

// Seconds are rounded up to whole minutes, with 0 counted as 1 and 6000 held at 99; a negative
// input gives 0.
TEST(Q1Commands, QjnMinutesFromSecondsRoundUp) {
  EXPECT_EQ(QjnMinutesFromSeconds(45), 1);
  EXPECT_EQ(QjnMinutesFromSeconds(0), 1);
  EXPECT_EQ(QjnMinutesFromSeconds(600), 10);
  EXPECT_EQ(QjnMinutesFromSeconds(119), 2);
  EXPECT_EQ(QjnMinutesFromSeconds(61), 2);
  EXPECT_EQ(QjnMinutesFromSeconds(6000), 99);
  EXPECT_EQ(QjnMinutesFromSeconds(-1), 0);
}

// The delay counted is never shorter than the one asked for, unless the
// wire form cannot carry it at all.
TEST(Q1Commands, CountedDelayIsTheNextStepUpOrTheLongest) {
  // Plain units round up to 6-second steps below 55 s (1 → 6, 54 → 54) and to whole minutes from
  // 55 s on (61 → 120); QJN units always count at least 60; both are held at 5940, and −1 comes
  // back unchanged.
  const struct {
    bool qjn;
    int asked, counted;
  } cases[] = {
      {false, 0, 0},     {false, 1, 6},      {false, 5, 6},       {false, 6, 6},
      {false, 54, 54},   {false, 55, 60},    {false, 59, 60},     {false, 60, 60},
      {false, 61, 120},  {false, 120, 120},  {false, 5940, 5940}, {false, 6000, 5940},
      {true, 0, 60},     {true, 45, 60},     {true, 61, 120},     {true, 600, 600},
      {true, 7200, 5940}, {false, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountedDelaySeconds(c.qjn, c.asked), c.counted) << c.qjn << " " << c.asked;
  }
}

}  // namespace
}  // namespace q1
