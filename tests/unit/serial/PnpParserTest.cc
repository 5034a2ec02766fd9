// The serial Plug and Play identification parser, in the plain form and in
// the 6-bit form (every character 0x20 lower).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PnpParser.h"

namespace {

using hbt::BYTE;
using hbt::SPNPData;

// Every parameterised test runs once with each of these two encodings of the identification
// string.
enum class Form { Plain, SixBit };

// The six-bit form subtracts 0x20 from each byte. For example, '(' 0x28 becomes 0x08 and 'A' 0x41
// becomes 0x21, which matches the reference bytes in ManufacturerIsShiftedBack.
std::vector<BYTE> Encode(const std::string& plain, Form form) {
  std::vector<BYTE> bytes(plain.begin(), plain.end());
  if (form == Form::SixBit) {
    for (BYTE& b : bytes) b = static_cast<BYTE>(b - 0x20);
  }
  return bytes;
}

// The record is filled with 0x5A before parsing, so any field the parser leaves unwritten shows up
// as nonzero. When found is given, it receives the return value of ParsePnpData.
SPNPData Parse(const std::vector<BYTE>& bytes, bool* found = nullptr) {
  SPNPData record;
  std::memset(&record, 0x5A, sizeof(record));  // the parser must clear it
  const bool ok = hbt::serial::ParsePnpData(bytes.data(), bytes.size(), record);
  if (found != nullptr) *found = ok;
  return record;
}

// Builds exactly size characters. Fields such as Manufacturer hold three characters with no
// terminator.
std::string Text(const char* field, std::size_t size) { return std::string(field, size); }

// Compares the whole record byte by byte, padding included, against an all-zero one. A match
// proves the parser wrote over every byte of the 0x5A fill.
bool IsZero(const SPNPData& record) {
  SPNPData zero;
  std::memset(&zero, 0, sizeof(zero));
  return std::memcmp(&zero, &record, sizeof(record)) == 0;
}

// The revision is stored as the low 6 bits of the character as received.
BYTE Revision(char c, Form form) {
  // For example, '$' is 0x24: the plain form gives 0x24 & 0x3F = 0x24, and the six-bit form
  // receives 0x04 and keeps 0x04.
  const BYTE received = static_cast<BYTE>(form == Form::SixBit ? c - 0x20 : c);
  return static_cast<BYTE>(received & 0x3F);
}

// INSTANTIATE_TEST_SUITE_P runs each TEST_P of this fixture twice, with the names Plain and
// SixBit.
class PnpForms : public ::testing::TestWithParam<Form> {};

INSTANTIATE_TEST_SUITE_P(BothForms, PnpForms, ::testing::Values(Form::Plain, Form::SixBit),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           return info.param == Form::Plain ? "Plain" : "SixBit";
                         });

// The string holds the begin mark, revision "$1", maker "ABC" and product "0A1F". After them come
// the serial number, class, compatible list, user name and checksum, each behind one backslash
// (written "\\" in C++), and then the end mark.
const char kFull[] = "($1ABC0A1F\\12345678\\MODEM\\PNP0500,PNP0501\\USER NAME\\5A)";

TEST_P(PnpForms, MinimalIdentification) {
  bool found = false;
  const SPNPData r = Parse(Encode("($1ABC0A1F)", GetParam()), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(r.Revision[0], Revision('$', GetParam()));
  EXPECT_EQ(r.Revision[1], Revision('1', GetParam()));
  EXPECT_EQ(Text(r.Manufacturer, 3), "ABC");
  // The product "0A1F" is read as the hex pairs 0x0A and 0x1F, with the first pair as the low
  // byte, which gives 0x1F0A.
  EXPECT_EQ(r.Product, 0x1F0A);
  EXPECT_EQ(r.SerialNumber, 0u);
  EXPECT_STREQ(r.ClassName, "");
  // Fields that are absent from the string stay zero.
  EXPECT_EQ(r.CompatibleDevices[0].Product, 0);
  EXPECT_STREQ(r.UserName, "");
  EXPECT_EQ(r.Checksum, 0);
}

TEST_P(PnpForms, EveryField) {
  const SPNPData r = Parse(Encode(kFull, GetParam()));
  EXPECT_EQ(Text(r.Manufacturer, 3), "ABC");
  EXPECT_EQ(r.Product, 0x1F0A);
  // By the same pair rule, "12345678" gives the bytes 0x12, 0x34, 0x56 and 0x78 from low to high,
  // which is 0x78563412.
  EXPECT_EQ(r.SerialNumber, 0x78563412u);
  EXPECT_STREQ(r.ClassName, "MODEM");
  EXPECT_EQ(Text(r.CompatibleDevices[0].Manufacturer, 3), "PNP");
  // "PNP0500" gives maker "PNP" and product 0x0005, and "PNP0501" gives 0x0105.
  EXPECT_EQ(r.CompatibleDevices[0].Product, 0x0005);
  // The last identifier ends at the field separator, not a list separator.
  EXPECT_EQ(Text(r.CompatibleDevices[1].Manufacturer, 3), "PNP");
  EXPECT_EQ(r.CompatibleDevices[1].Product, 0x0105);
  EXPECT_EQ(r.CompatibleDevices[2].Product, 0);
  EXPECT_STREQ(r.UserName, "USER NAME");
  EXPECT_EQ(r.Checksum, 0x5A);
}

TEST_P(PnpForms, EmptySerialNumberTakesTheClassNameFromTheNextField) {
  // Two separators in a row mean an empty serial number. The class name must not be read as the
  // serial.
  const SPNPData r = Parse(Encode("($1ABC0A1F\\\\MODEM)", GetParam()));
  EXPECT_EQ(r.SerialNumber, 0u);
  EXPECT_STREQ(r.ClassName, "MODEM");
}

TEST_P(PnpForms, SingleCompatibleIdentifierBeforeTheEndMark) {
  const SPNPData r = Parse(Encode("($1ABC0A1F\\00000001\\UPS\\PNP0C00)", GetParam()));
  // The pairs of "00000001" are 00, 00, 00 and 01, and the last one lands in the top byte:
  // 0x01000000.
  EXPECT_EQ(r.SerialNumber, 0x01000000u);
  EXPECT_STREQ(r.ClassName, "UPS");
  EXPECT_EQ(Text(r.CompatibleDevices[0].Manufacturer, 3), "PNP");
  // The list here ends at the end mark rather than a separator, and "0C00" gives 0x000C.
  EXPECT_EQ(r.CompatibleDevices[0].Product, 0x000C);
}

TEST_P(PnpForms, EmptyCompatibleListStillReadsTheUserName) {
  // An empty compatible list leaves every entry zero, and the field after it is still read as the
  // user name. "C3" becomes the checksum 0xC3.
  const SPNPData r = Parse(Encode("($1ABC0A1F\\12345678\\UPS\\\\USER\\C3)", GetParam()));
  EXPECT_EQ(r.CompatibleDevices[0].Product, 0);
  EXPECT_EQ(Text(r.CompatibleDevices[0].Manufacturer, 3), std::string(3, '\0'));
  EXPECT_STREQ(r.UserName, "USER");
  EXPECT_EQ(r.Checksum, 0xC3);
}

// Only five compatible slots exist. The sixth and seventh identifiers are passed over, and parsing
// goes on to the user name and the checksum.
TEST_P(PnpForms, SevenCompatibleIdentifiersStoreFiveAndReadOn) {
  const SPNPData r = Parse(Encode(
      "($1ABC0A1F\\12345678\\UPS\\AAA0100,BBB0200,CCC0300,DDD0400,EEE0500,FFF0600,GGG0700"
      "\\OPERATOR\\11)",
      GetParam()));
  const char* makers[] = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Text(r.CompatibleDevices[i].Manufacturer, 3), makers[i]);
    // "0100" through "0500" give products 1 to 5, since the first pair is the low byte.
    EXPECT_EQ(r.CompatibleDevices[i].Product, i + 1);
  }
  EXPECT_STREQ(r.UserName, "OPERATOR");
  EXPECT_EQ(r.Checksum, 0x11);
}

// The class name keeps 32 characters and the user name 40, each followed by a terminator. The
// extra characters do not spill into the next field, since the compatible identifier is still
// read.
TEST_P(PnpForms, LongNamesAreCut) {
  const std::string longClass(50, 'K');
  const std::string longUser(45, 'U');
  const SPNPData r = Parse(Encode(
      "($1ABC0A1F\\12345678\\" + longClass + "\\PNP0500\\" + longUser + ")", GetParam()));
  EXPECT_EQ(std::string(r.ClassName), std::string(32, 'K'));
  EXPECT_EQ(r.ClassName[32], '\0');
  EXPECT_EQ(Text(r.CompatibleDevices[0].Manufacturer, 3), "PNP");
  EXPECT_EQ(std::string(r.UserName), std::string(40, 'U'));
  EXPECT_EQ(r.UserName[40], '\0');
}

TEST_P(PnpForms, NoChecksumWhenTheEndMarkFollowsTheSeparator) {
  // A separator followed directly by the end mark means no checksum, so the checksum stays 0.
  const SPNPData r = Parse(Encode("($1ABC0A1F\\12345678\\UPS\\PNP0500\\USER\\)", GetParam()));
  EXPECT_STREQ(r.UserName, "USER");
  EXPECT_EQ(r.Checksum, 0);
}

TEST_P(PnpForms, BytesBeforeTheBeginMarkAreSkipped) {
  // The junk bytes before the begin mark are skipped, including 0x41, which is 'A' in the plain
  // form.
  std::vector<BYTE> bytes = {0x00, 0xFF, 0x41};
  const std::vector<BYTE> id = Encode("($1ABC0A1F)", GetParam());
  bytes.insert(bytes.end(), id.begin(), id.end());
  EXPECT_EQ(Text(Parse(bytes).Manufacturer, 3), "ABC");
}

TEST_P(PnpForms, BeginMarkAmongTheLastNineBytesIsNotTaken) {
  bool found = true;
  // Eight bytes after the mark: one short of revision, maker and product.
  const SPNPData r = Parse(Encode("xx($1ABC0A1", GetParam()), &found);
  // When the mark is not taken, the record is still zeroed and not left holding the fill.
  EXPECT_FALSE(found);
  EXPECT_TRUE(IsZero(r));
}

TEST_P(PnpForms, StringsCutAtEveryLengthParseOnlyWhatArrived) {
  const std::vector<BYTE> full = Encode(kFull, GetParam());
  const SPNPData whole = Parse(full);
  // Tries every prefix of kFull, from empty to whole. Each prefix either gives nothing or gives
  // fields that agree with the full parse.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact-size heap copy, so a read past the end is caught.
    std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<long>(length));
    cut.shrink_to_fit();
    const SPNPData r = Parse(cut);
    // kFull starts with the begin mark, so a prefix shorter than ten bytes cannot hold the mark
    // and the nine bytes after it.
    if (length < 10) {
      EXPECT_TRUE(IsZero(r));
      continue;
    }
    EXPECT_EQ(std::memcmp(r.Manufacturer, whole.Manufacturer, 3), 0);
    EXPECT_EQ(r.Product, whole.Product);
    // A field cut part-way may read as zero, or as a prefix of the full value, but never as
    // anything else. rfind(x, 0) == 0 is the prefix test.
    EXPECT_TRUE(r.SerialNumber == 0 || r.SerialNumber == whole.SerialNumber);
    EXPECT_EQ(std::string(whole.ClassName).rfind(r.ClassName, 0), 0u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(r.CompatibleDevices[i].Product == 0 ||
                  r.CompatibleDevices[i].Product == whole.CompatibleDevices[i].Product);
    }
    EXPECT_EQ(std::string(whole.UserName).rfind(r.UserName, 0), 0u);
    EXPECT_TRUE(r.Checksum == 0 || r.Checksum == whole.Checksum);
    // At full.size() - 1 only the end mark is missing, so both checksum digits have arrived and
    // the checksum must be whole.
    if (length == full.size() - 1 || length == full.size()) {
      EXPECT_EQ(r.Checksum, whole.Checksum);
    }
  }
}

// These are the ASCII bytes of "($1ABC0A1F)". The revision bytes 0x24 and 0x31 are below 0x40, so
// masking leaves them as received.
TEST(PnpPlain, ManufacturerAndProductFromTheReferenceBytes) {
  const std::vector<BYTE> bytes = {0x28, 0x24, 0x31, 0x41, 0x42, 0x43,
                                   0x30, 0x41, 0x31, 0x46, 0x29};
  const SPNPData r = Parse(bytes);
  EXPECT_EQ(r.Revision[0], 0x24);
  EXPECT_EQ(r.Revision[1], 0x31);
  EXPECT_EQ(Text(r.Manufacturer, 3), "ABC");
  EXPECT_EQ(r.Product, 0x1F0A);
}

// The same string in the six-bit form: the maker bytes 0x21 to 0x23 are shifted back by 0x20 to
// "ABC".
TEST(PnpSixBit, ManufacturerIsShiftedBack) {
  const std::vector<BYTE> bytes = {0x08, 0x04, 0x11, 0x21, 0x22, 0x23,
                                   0x10, 0x21, 0x11, 0x26, 0x09};
  const SPNPData r = Parse(bytes);
  EXPECT_EQ(Text(r.Manufacturer, 3), "ABC");
  EXPECT_EQ(r.Product, 0x1F0A);
}

TEST(PnpPlain, OtherCharactersCountAsTheirLowFourBits) {
  // 'G' is 0x47 and 'a' is 0x61: they stand for 7 and 1.
  const SPNPData r = Parse(Encode("($1ABC0Ga1)", Form::Plain));
  // The pair "0G" gives 0x07 and "a1" gives 0x11. With the first pair as the low byte, the product
  // is 0x1107.
  EXPECT_EQ(r.Product, 0x1107);
}

TEST(PnpPlain, NothingRecognisedLeavesTheRecordZero) {
  // Empty input, a modem reply, a long run of one letter, and a string cut before the product all
  // report not found and leave the record zero.
  for (const std::string& text : {std::string(), std::string("ATZ\r\nOK\r\n"),
                                  std::string(200, 'Q'), std::string("($1ABC")}) {
    SCOPED_TRACE(text);
    bool found = true;
    EXPECT_TRUE(IsZero(Parse(Encode(text, Form::Plain), &found)));
    EXPECT_FALSE(found);
  }
}

}  // namespace
