// Frames, reply assembly, field splitting, conversions and the variable map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KelvaneConversions.h"
#include "KelvaneFrame.h"
#include "KelvaneIdentifiers.h"
#include "KelvaneReply.h"
#include "KelvaneVariableMap.h"

namespace hbt {
namespace kelvane {
namespace {

// Copies the StringList from SplitFields into a std::vector so EXPECT_EQ can compare it with a
// braced list; the separator is a single comma.
std::vector<std::string> Fields(const std::string& text) {
  StringList fields;
  SplitFields(text.data(), text.size(), fields, ",");
  return {fields.begin(), fields.end()};
}

// The length field is the body length padded to three digits, e.g. "ST1" is 3 characters giving
// "^P003ST1", and a 12-character body gives "^S012".
TEST(KelvaneFrame, LengthHasAtLeastThreeDigits) {
  EXPECT_EQ(BuildFrame("^P", "ST1"), "^P003ST1");
  EXPECT_EQ(BuildFrame("^S", "STD120"), "^S006STD120");
  const std::string twelve(12, 'A');
  EXPECT_EQ(BuildFrame("^S", twelve.c_str()), "^S012" + twelve);
}

// The accepted body length is 1 to 999, the range a three-digit length can carry: 999 passes,
// while 1000 and empty fail, and null fails as well. Bodies that embed another frame, or hold a
// carriage return, DEL (0x7f) or any byte above 0x7f, are refused.
TEST(KelvaneFrame, BodiesThatCannotTravelAreRefused) {
  EXPECT_TRUE(IsValidFrameBody("NOM230,500,,,1500,,"));
  EXPECT_TRUE(IsValidFrameBody(std::string(999, 'x').c_str()));
  EXPECT_FALSE(IsValidFrameBody(std::string(1000, 'x').c_str()));
  EXPECT_FALSE(IsValidFrameBody(""));
  EXPECT_FALSE(IsValidFrameBody(nullptr));
  EXPECT_FALSE(IsValidFrameBody("UIDname^S003ST1"));
  EXPECT_FALSE(IsValidFrameBody("UIDa\rb"));
  EXPECT_FALSE(IsValidFrameBody("UID\x7f"));
  EXPECT_FALSE(IsValidFrameBody("UID\xc3\xa9"));
}

// Empty fields and surrounding spaces are kept, so n commas give n+1 fields: "" gives one empty
// field and "a,,b" gives three.
TEST(KelvaneSplit, EmptyFieldsStay) {
  EXPECT_EQ(Fields(""), (std::vector<std::string>{""}));
  EXPECT_EQ(Fields("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(Fields("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Fields(" 1 , 2"), (std::vector<std::string>{" 1 ", " 2"}));
}

// One row of the parameterised reply test: the header and extra count given to CReplyReader, the
// raw input, and the expected status, fields and trailing-byte wish.
struct ReplyCase {
  const char* name;
  const char* header;
  int extra;
  std::string bytes;
  CReplyReader::Status status;
  std::vector<std::string> fields;
  bool wantsTrailing;
};

class KelvaneReplyCases : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(KelvaneReplyCases, Assembles) {
  const ReplyCase& c = GetParam();
  // Byte by byte and all at once must agree.
  for (bool byByte : {false, true}) {
    // A fresh reader for each pass keeps state from the all-at-once pass out of the byte-by-byte
    // pass.
    CReplyReader reader(c.header, c.extra);
    if (byByte) {
      for (char b : c.bytes) reader.Feed(&b, 1);
    } else {
      reader.Feed(c.bytes.data(), c.bytes.size());
    }
    EXPECT_EQ(reader.GetStatus(), c.status) << c.name;
    // Every fed byte is counted, including noise and bytes after a rejection.
    EXPECT_EQ(reader.RawCount(), c.bytes.size()) << c.name;
    EXPECT_EQ(reader.WantsTrailingBytes(), c.wantsTrailing) << c.name;
    StringList fields;
    // GetFields returns true only for rsComplete, and the fields stay empty for any other status.
    EXPECT_EQ(reader.GetFields(fields), c.status == CReplyReader::rsComplete) << c.name;
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.name;
  }
}

// Fifteen one-digit fields plus fourteen commas make 29 characters, hence the "029" length in the
// first two cases.
const std::string kFifteenZeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// The "noise before and inside" case shows a leading newline and control or high bytes being
// skipped, while "junk before marker" shows a printable byte before the marker causing rejection.
// "printable after the frame" shows length 001 taking only "1". "no trailer yet" is complete but
// still waits for its one extra byte. For the "^1" header, the header itself becomes the single
// field.
INSTANTIATE_TEST_SUITE_P(
    Replies, KelvaneReplyCases,
    ::testing::Values(
        ReplyCase{"whole", "^D", 1, "^D029" + kFifteenZeros + "\r", CReplyReader::rsComplete,
                  std::vector<std::string>(15, "0"), false},
        ReplyCase{"no trailer yet", "^D", 1, "^D029" + kFifteenZeros, CReplyReader::rsComplete,
                  std::vector<std::string>(15, "0"), true},
        ReplyCase{"empty data", "^D", 0, "^D000", CReplyReader::rsComplete, {""}, false},
        ReplyCase{"noise before and inside", "^D", 1, "\n^D\x01" "003\xff" "1,2\r",
                  CReplyReader::rsComplete, {"1", "2"}, false},
        ReplyCase{"one short", "^D", 1, "^D0051,2,", CReplyReader::rsIncomplete, {}, false},
        ReplyCase{"header only", "^D", 1, "^D00", CReplyReader::rsIncomplete, {}, false},
        ReplyCase{"printable after the frame", "^D", 1, "^D0011,2,3\r",
                  CReplyReader::rsComplete, {"1"}, false},
        ReplyCase{"wrong marker", "^D", 1, "^E0011", CReplyReader::rsRejected, {}, false},
        ReplyCase{"ack to a query", "^D", 1, "^1\r", CReplyReader::rsRejected, {}, false},
        ReplyCase{"junk before marker", "^D", 1, "x^D0011", CReplyReader::rsRejected, {}, false},
        ReplyCase{"length not digits", "^D", 1, "^D0A91", CReplyReader::rsRejected, {}, false},
        ReplyCase{"negative length", "^D", 1, "^D-11", CReplyReader::rsRejected, {}, false},
        ReplyCase{"acknowledged", "^1", 1, "^1\r", CReplyReader::rsComplete, {"^1"}, false},
        ReplyCase{"refused", "^1", 1, "^0\r", CReplyReader::rsRejected, {}, false},
        ReplyCase{"half an ack", "^1", 1, "^", CReplyReader::rsIncomplete, {}, false},
        ReplyCase{"silence", "^1", 1, "", CReplyReader::rsIncomplete, {}, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) {
      // Test names allow only letters, digits and underscores, so "no trailer yet" becomes
      // "no_trailer_yet".
      std::string name = info.param.name;
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A negative extra count behaves like zero: the two header bytes alone complete the reply.
TEST(KelvaneReply, ANegativeExtraCountWaitsForNothing) {
  CReplyReader reader("^1", -2);
  reader.Feed("^1", 2);
  EXPECT_EQ(reader.GetStatus(), CReplyReader::rsComplete);
  EXPECT_FALSE(reader.WantsTrailingBytes());
}

// Leading spaces and trailing text are allowed, so " -5x" gives -5 and "0x10" gives 0. Empty
// input, a lone sign, a value with no digits, or a value above 2147483648 or more return false.
TEST(KelvaneNumbers, IntegersAreCheckedBeforeUse) {
  int v = -7;
  EXPECT_TRUE(ParseInteger("120", &v));
  EXPECT_EQ(v, 120);
  EXPECT_TRUE(ParseInteger(" -5x", &v));
  EXPECT_EQ(v, -5);
  EXPECT_TRUE(ParseInteger("2147483647", &v));
  EXPECT_EQ(v, 2147483647);
  // The value is reset to 9 so the check below can prove that failed parses leave the output
  // untouched.
  v = 9;
  EXPECT_FALSE(ParseInteger("2147483648", &v));
  EXPECT_FALSE(ParseInteger("99999999999999999999999", &v));
  EXPECT_FALSE(ParseInteger("", &v));
  EXPECT_FALSE(ParseInteger("-", &v));
  EXPECT_FALSE(ParseInteger("abc", &v));
  EXPECT_EQ(v, 9);
  EXPECT_TRUE(ParseInteger("0x10", &v));
  EXPECT_EQ(v, 0);
}

// Trailing units are ignored, so "-12.5V" gives -12.5. NaN, infinity, a lone dot and a 400-digit
// overflow are refused, and r keeps its value of 3.
TEST(KelvaneNumbers, RealsAreFiniteDecimals) {
  double r = 0;
  EXPECT_TRUE(ParseReal("276", &r));
  EXPECT_DOUBLE_EQ(r, 276);
  EXPECT_TRUE(ParseReal("-12.5V", &r));
  EXPECT_DOUBLE_EQ(r, -12.5);
  EXPECT_TRUE(ParseReal(".5", &r));
  EXPECT_DOUBLE_EQ(r, 0.5);
  r = 3;
  EXPECT_FALSE(ParseReal("nan", &r));
  EXPECT_FALSE(ParseReal("inf", &r));
  EXPECT_FALSE(ParseReal(".", &r));
  EXPECT_FALSE(ParseReal(std::string(400, '9'), &r));
  EXPECT_DOUBLE_EQ(r, 3);
}

// Input is read as MMDDYYYY: "0103" gives month 1, day 3 and year 0. An unreadable input gives
// month 0.
TEST(KelvaneDates, MonthDayYear) {
  const Date full = ParseDate("12312020");
  EXPECT_EQ(full.nMonth, 12);
  EXPECT_EQ(full.nDay, 31);
  EXPECT_EQ(full.nYear, 2020);
  const Date noYear = ParseDate("0103");
  EXPECT_EQ(noYear.nMonth, 1);
  EXPECT_EQ(noYear.nDay, 3);
  EXPECT_EQ(noYear.nYear, 0);
  const Date none = ParseDate("x");
  EXPECT_EQ(none.nMonth, 0);
}

// Codes 76 and 87 map unlisted values such as -1 and -3 to a default text. Code 24 has no texts
// and gives nullptr.
TEST(KelvaneEnumerations, Texts) {
  struct Case { int code; int value; const char* text; };
  const Case cases[] = {
      {22, 1, "Low"}, {22, 2, "Depleted"}, {22, 0, "OK"},
      {18, 3, "Discharging"}, {18, 9, "Floating"},
      {19, 2, "Replace"}, {19, 0, "Good"},
      {76, 2, "Bypass"}, {76, 5, "Other"}, {76, -1, "Other"},
      {87, 1, "Passed"}, {87, 3, "General Test Failed"}, {87, 4, "Battery Test Failed"},
      {87, 5, "Deep Battery Test Failed"}, {87, 7, "No Test"}, {87, -3, "No Test"},
      {16, 4, "Disabled Until Low Battery"}, {16, 0, "Enabled"},
      {82, 2, "Entire UPS"}, {82, 1, "Output"},
      {17, 2, "Disabled"}, {17, 1, "Enabled"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(EnumerationText(c.code, c.value), c.text) << c.code << "/" << c.value;
  }
  EXPECT_EQ(EnumerationText(24, 0), nullptr);
}

// The band counts must match exactly, and each band's type and bounds must match within 1e-9,
// which allows for derived bounds such as 69.96.
void ExpectBands(const BandList& bands, const std::vector<Band>& expected) {
  ASSERT_EQ(bands.size(), expected.size());
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].Type, expected[i].Type) << i;
    EXPECT_NEAR(bands[i].Min, expected[i].Min, 1e-9) << i;
    EXPECT_NEAR(bands[i].Max, expected[i].Max, 1e-9) << i;
  }
}

// For a nominal of 120, the input range is 60 to 170. A nominal of 230 is treated as 240, so its
// minimum is 120. Frequency 59.9 yields bands around 59, e.g. a maximum of 69, where 60 yields 70.
// Power has only a MinMax band from 0 to the rating.
TEST(KelvaneBands, FromNominalRatings) {
  ExpectBands(InputVoltageBands(120), {{MinMax, 60, 170}, {Critical, 60, 75}, {Warning, 75, 105},
                                       {Warning, 144, 159}, {Critical, 159, 170}});
  ExpectBands(OutputVoltageBands(120),
              {{MinMax, 69.96, 170}, {Critical, 69.96, 99}, {Critical, 140, 170}});
  EXPECT_DOUBLE_EQ(InputVoltageBands(230)[0].Min, 120);  // taken as 240
  ExpectBands(FrequencyBands(60), {{MinMax, 0, 70}, {Warning, 55, 57}, {Warning, 63, 65},
                                   {Critical, 0, 55}, {Critical, 65, 70}});
  ExpectBands(FrequencyBands(59.9), {{MinMax, 0, 69}, {Warning, 54, 56}, {Warning, 62, 64},
                                     {Critical, 0, 54}, {Critical, 64, 69}});
  ExpectBands(PowerBands(1050), {{MinMax, 0, 1050}});
}

// Counts below 1 become 1, and counts above 3 become 3.
TEST(KelvaneLineCounts, ClampedToThreeLines) {
  EXPECT_EQ(ClampLineCount(-4), 1);
  EXPECT_EQ(ClampLineCount(0), 1);
  EXPECT_EQ(ClampLineCount(2), 2);
  EXPECT_EQ(ClampLineCount(7), 3);
}

// Collects each row's m_nCode from GetVarList, keeping the order the rows are returned in.
std::vector<int> Codes(const char* command) {
  UPSVariableList rows;
  GetVarList(command, rows);
  std::vector<int> codes;
  for (const auto& row : rows) codes.push_back(row.m_nCode);
  return codes;
}

// Query names are case-sensitive, so "st1" and unknown names give no rows.
TEST(KelvaneVariableMap, RowsOfEachQueryInFieldOrder) {
  EXPECT_EQ(Codes("NOM"), (std::vector<int>{59, 58, 63, 61, 64, 62, 60, 16, 54, 38, 21, 57}));
  EXPECT_EQ(Codes("ST1"), (std::vector<int>{19, 22, 18, 81, 37, 36, 24, 20, 23}));
  EXPECT_EQ(Codes("ST4").size(), 11u);
  EXPECT_EQ(Codes("ST5").size(), 15u);
  EXPECT_TRUE(Codes("st1").empty());
  EXPECT_TRUE(Codes("XYZ").empty());

  int rows = 0;
  // The table ends at the first row whose code is 0. A row has no conversion exactly when its
  // identifier is NULL_IDENTIFIER.
  for (const _UPSVariable* row = _UPSVariableList; row->m_nCode != 0; ++row) {
    ++rows;
    EXPECT_EQ(ConversionOf(row->m_nCode) == cvNone, row->m_id == NULL_IDENTIFIER) << row->m_nCode;
  }
  // Exactly 84 rows come before the terminating row.
  EXPECT_EQ(rows, 84);
}

}  // namespace
}  // namespace kelvane
}  // namespace hbt
