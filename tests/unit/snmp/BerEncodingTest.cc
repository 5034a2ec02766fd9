// The encoder against byte vectors worked out by hand from X.690 (every
// length in the long form with at least two bytes), its bounds, its
// readers, and random values read back by an independent decoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BasicEncodingRules.h"
#include "BerDecoder.h"
#include "MIBData.h"
#include "QLRException.h"
#include "SnmpMessages.h"

namespace {

using snmp_test::Bytes;


// Space-separated lower-case pairs, e.g. bytes 02 82 give "02 82"; four chars hold a blank, two
// digits and the terminator.
std::string Hex(const std::uint8_t* data, unsigned size) {
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02x", i == 0 ? "" : " ", data[i]);
    text += byte;
  }
  return text;
}

// What write puts into a fresh buffer, as hex.
std::string Encoded(const std::function<void(CBasicEncodingRulesBuffer&)>& write,
                    unsigned size = 512) {
  std::vector<std::uint8_t> data(size);
  CBasicEncodingRulesBuffer buffer(data.data(), size);
  write(buffer);
  // GetPos is the number of bytes written, so the result shows only what write produced.
  return Hex(data.data(), buffer.GetPos());
}

// Encoder errors carry 0xc002000c, whose text this is.
bool ThrowsEncodingError(const std::function<void()>& work) {
  snmp_test::Messages messages;
  // The Messages object lives for the duration of the check while the thrown error's text is
  // compared.
  return snmp_test::ThrownText(work) == snmp_test::kEncodingErrorText;
}

// ---- INTEGER, TimeTicks ------------------------------------------------------

struct IntegerCase {
  int value;
  const char* bytes;
};

class IntegerEncoding : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerEncoding, FewestTwosComplementBytes) {
  const IntegerCase& c = GetParam();
  // The encoder always writes the length in the two-byte long form 82 hh ll; content is the fewest
  // two's-complement bytes, so 128 needs a leading 00 ("00 80") so that it does not read as
  // negative.
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeInteger(c.value); }), c.bytes)
      << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, IntegerEncoding,
    ::testing::Values(IntegerCase{0, "02 82 00 01 00"}, IntegerCase{1, "02 82 00 01 01"},
                      IntegerCase{127, "02 82 00 01 7f"}, IntegerCase{128, "02 82 00 02 00 80"},
                      IntegerCase{200, "02 82 00 02 00 c8"}, IntegerCase{255, "02 82 00 02 00 ff"},
                      IntegerCase{256, "02 82 00 02 01 00"}, IntegerCase{32767, "02 82 00 02 7f ff"},
                      IntegerCase{32768, "02 82 00 03 00 80 00"},
                      IntegerCase{8388608, "02 82 00 04 00 80 00 00"},
                      IntegerCase{INT_MAX, "02 82 00 04 7f ff ff ff"},
                      IntegerCase{-1, "02 82 00 01 ff"}, IntegerCase{-128, "02 82 00 01 80"},
                      IntegerCase{-129, "02 82 00 02 ff 7f"},
                      IntegerCase{-256, "02 82 00 02 ff 00"},
                      IntegerCase{-32768, "02 82 00 02 80 00"},
                      IntegerCase{-32769, "02 82 00 03 ff 7f ff"},
                      IntegerCase{-8388609, "02 82 00 04 ff 7f ff ff"},
                      IntegerCase{INT_MIN, "02 82 00 04 80 00 00 00"}));

struct UnsignedCase {
  unsigned value;
  const char* integer;
  const char* ticks;
};

class UnsignedEncoding : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(UnsignedEncoding, NeverReadsAsNegative) {
  const UnsignedCase& c = GetParam();
  // Both methods give the same content and differ only in the tag, 02 or 43; values from
  // 0x80000000 up take five bytes with a leading 00.
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeUnsigned(c.value); }), c.integer);
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeTimestamp(c.value); }), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, UnsignedEncoding,
    ::testing::Values(
        UnsignedCase{0, "02 82 00 01 00", "43 82 00 01 00"},
        UnsignedCase{127, "02 82 00 01 7f", "43 82 00 01 7f"},
        UnsignedCase{128, "02 82 00 02 00 80", "43 82 00 02 00 80"},
        UnsignedCase{0x1234, "02 82 00 02 12 34", "43 82 00 02 12 34"},
        UnsignedCase{0x7fffffff, "02 82 00 04 7f ff ff ff", "43 82 00 04 7f ff ff ff"},
        UnsignedCase{0x80000000u, "02 82 00 05 00 80 00 00 00", "43 82 00 05 00 80 00 00 00"},
        UnsignedCase{0xffffffffu, "02 82 00 05 00 ff ff ff ff", "43 82 00 05 00 ff ff ff ff"}));

// ---- lengths -------------------------------------------------------------------

struct LengthCase {
  // A tag of 0 writes no tag byte, as the untagged vectors show.
  unsigned length;
  std::uint8_t tag;
  const char* bytes;
};

class LengthEncoding : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthEncoding, LongFormWithAtLeastTwoBytes) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeLength(c.length, c.tag); }),
            c.bytes);
}

// Up to 65535 the length takes 82 and two bytes, then 83 with three bytes, then 84 with four.
INSTANTIATE_TEST_SUITE_P(
    Vectors, LengthEncoding,
    ::testing::Values(LengthCase{0, 0, "82 00 00"}, LengthCase{5, 0, "82 00 05"},
                      LengthCase{127, 0, "82 00 7f"}, LengthCase{128, 0x04, "04 82 00 80"},
                      LengthCase{255, 0x30, "30 82 00 ff"}, LengthCase{300, 0x04, "04 82 01 2c"},
                      LengthCase{65535, 0, "82 ff ff"}, LengthCase{65536, 0, "83 01 00 00"},
                      LengthCase{0x1000000, 0, "84 01 00 00 00"},
                      LengthCase{0xffffffffu, 0, "84 ff ff ff ff"}));

// The number of bytes that hold the value, at least one even for 0.
TEST(LengthNeeded, CountsSignificantBytes) {
  std::uint8_t byte = 0;
  CBasicEncodingRulesBuffer buffer(&byte, 1);
  EXPECT_EQ(buffer.GetLengthNeeded(0), 1u);
  EXPECT_EQ(buffer.GetLengthNeeded(0xff), 1u);
  EXPECT_EQ(buffer.GetLengthNeeded(0x100), 2u);
  EXPECT_EQ(buffer.GetLengthNeeded(0xffff), 2u);
  EXPECT_EQ(buffer.GetLengthNeeded(0x10000), 3u);
  EXPECT_EQ(buffer.GetLengthNeeded(0x1000000), 4u);
  EXPECT_EQ(buffer.GetLengthNeeded(0xffffffffu), 4u);
}

// ---- OBJECT IDENTIFIER ---------------------------------------------------------

struct OidCase {
  std::vector<unsigned> oid;  // zero-ended
  const char* bytes;
};

class ObjectIdEncoding : public ::testing::TestWithParam<OidCase> {};

TEST_P(ObjectIdEncoding, PrefixThenBase128) {
  const OidCase& c = GetParam();
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeObjectId(c.oid.data()); }),
            c.bytes);
}

// Arcs take seven bits per byte: 127 fits one byte, 128 becomes 81 00, 16384 becomes 81 80 00, and
// 0xffffffff needs five bytes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ObjectIdEncoding,
    ::testing::Values(
        OidCase{{0}, "06 82 00 03 2b 06 01"},
        OidCase{{2, 1, 33, 2, 0}, "06 82 00 07 2b 06 01 02 01 21 02"},
        OidCase{{127, 0}, "06 82 00 04 2b 06 01 7f"},
        OidCase{{128, 0}, "06 82 00 05 2b 06 01 81 00"},
        OidCase{{200, 0}, "06 82 00 05 2b 06 01 81 48"},
        OidCase{{16383, 0}, "06 82 00 05 2b 06 01 ff 7f"},
        OidCase{{16384, 0}, "06 82 00 06 2b 06 01 81 80 00"},
        OidCase{{2097151, 0}, "06 82 00 06 2b 06 01 ff ff 7f"},
        OidCase{{2097152, 0}, "06 82 00 07 2b 06 01 81 80 80 00"},
        OidCase{{268435455, 0}, "06 82 00 07 2b 06 01 ff ff ff 7f"},
        OidCase{{268435456, 0}, "06 82 00 08 2b 06 01 81 80 80 80 00"},
        OidCase{{0xffffffffu, 0}, "06 82 00 08 2b 06 01 8f ff ff ff 7f"},
        OidCase{{4, 1, 311, 5, 0}, "06 82 00 08 2b 06 01 04 01 82 37 05"}));

TEST(ObjectIdEncoding, LongIdentifierLengthBeyondOneByte) {
  // 1.3.6.1 and 130 two-byte sub-identifiers: 263 content bytes.
  std::vector<unsigned> oid(130, 200);
  oid.push_back(0);
  std::string bytes = Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeObjectId(oid.data()); });
  EXPECT_EQ(bytes.substr(0, 20), "06 82 01 07 2b 06 01");
  // Each byte shows as two digits and a blank, except the last, which has no blank.
  EXPECT_EQ(bytes.size(), (4u + 263u) * 3u - 1u);
}

// ---- the other items -----------------------------------------------------------

TEST(OtherItems, OctetStringIpAddressNull) {
  EXPECT_EQ(Encoded([](CBasicEncodingRulesBuffer& b) { b.EncodeString(""); }), "04 82 00 00");
  EXPECT_EQ(Encoded([](CBasicEncodingRulesBuffer& b) { b.EncodeString("abc"); }),
            "04 82 00 03 61 62 63");
  EXPECT_EQ(Encoded([](CBasicEncodingRulesBuffer& b) { b.EncodeIPAddress({{192, 168, 1, 2}}); }),
            "40 82 00 04 c0 a8 01 02");
  // Null is the only item here written with a one-byte length.
  EXPECT_EQ(Encoded([](CBasicEncodingRulesBuffer& b) { b.EncodeNull(); }), "05 00");
}

TEST(OtherItems, OctetStringOf300Bytes) {
  std::string text(300, 'x');
  std::string bytes = Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeString(text.c_str()); });
  // 300 is 0x012c, written as 01 2c after the 82.
  EXPECT_EQ(bytes.substr(0, 14), "04 82 01 2c 78");
  EXPECT_EQ(bytes.size(), (4u + 300u) * 3u - 1u);
}

TEST(OtherItems, VariableBindings) {
  const unsigned descr[] = {2, 1, 33, 1, 6, 2, 1, 2, 0};
  CMIBData text("On Battery added", 255, CMIBData::mdtOctetString);
  text.SetOID(descr);
  // 15 bytes of name, 20 of value: 35 = 0x23.
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&text); }),
            "30 82 00 23 06 82 00 0b 2b 06 01 02 01 21 01 06 02 01 02 "
            "04 82 00 10 4f 6e 20 42 61 74 74 65 72 79 20 61 64 64 65 64");

  const unsigned name[] = {2, 1, 0};
  CMIBData negative(-2, INT_MIN, INT_MAX, CMIBData::mdtInteger);
  negative.SetOID(name);
  // -2 fits one byte, fe; 0xfffffffe as unsigned takes five content bytes so that it stays
  // positive.
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&negative); }),
            "30 82 00 0e 06 82 00 05 2b 06 01 02 01 02 82 00 01 fe");
  CMIBData large(0xfffffffeu, 0xffffffffu, CMIBData::mdtUnsigned);
  large.SetOID(name);
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&large); }),
            "30 82 00 12 06 82 00 05 2b 06 01 02 01 02 82 00 05 00 ff ff ff fe");
  CMIBData ticks(100u, 0u, CMIBData::mdtTimeTicks);
  ticks.SetOID(name);
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&ticks); }),
            "30 82 00 0e 06 82 00 05 2b 06 01 02 01 43 82 00 01 64");
  const unsigned value[] = {2, 1, 33, 0};
  CMIBData identifier(value, CMIBData::mdtObjectId);
  identifier.SetOID(name);
  EXPECT_EQ(Encoded([&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&identifier); }),
            "30 82 00 13 06 82 00 05 2b 06 01 02 01 06 82 00 06 2b 06 01 02 01 21");
}

TEST(OtherItems, BindingWithoutNameThrows) {
  std::uint8_t data[64];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  CMIBData unnamed(1u, 5u, CMIBData::mdtUnsigned);
  // A binding whose OID was never set cannot be encoded and throws.
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.EncodeVarId(&unnamed); }));
}

// ---- bounds --------------------------------------------------------------------

TEST(Bounds, FullBufferThrowsAndWritesNothingBeyond) {
  // The buffer gets only 1172 of the bytes, and the 16 guard bytes after them must stay 0xee after
  // the overflow attempts.
  std::vector<std::uint8_t> data(1172 + 16, 0xee);
  CBasicEncodingRulesBuffer buffer(data.data(), 1172);
  for (unsigned i = 0; i < 1172; ++i) buffer.EncodeRawByte(0x11);
  // GetCount is the space left, so after 1172 bytes in 1172 it is 0 and both a further write and a
  // read throw.
  EXPECT_EQ(buffer.GetCount(), 0u);
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.EncodeRawByte(0x22); }));
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.DecodeRawByte(); }));
  for (unsigned i = 1172; i < data.size(); ++i) ASSERT_EQ(data[i], 0xee) << i;
}

TEST(Bounds, EveryItemNearTheEndStaysInside) {
  const unsigned oid[] = {2, 1, 33, 1, 6, 2, 1, 2, 0};
  CMIBData text("On Battery added", 255, CMIBData::mdtOctetString);
  text.SetOID(oid);
  std::vector<std::function<void(CBasicEncodingRulesBuffer&)>> items = {
      [](CBasicEncodingRulesBuffer& b) { b.EncodeInteger(INT_MIN); },
      [](CBasicEncodingRulesBuffer& b) { b.EncodeTimestamp(0xffffffffu); },
      [](CBasicEncodingRulesBuffer& b) { b.EncodeString("a longer text"); },
      [&](CBasicEncodingRulesBuffer& b) { b.EncodeObjectId(oid); },
      [](CBasicEncodingRulesBuffer& b) { b.EncodeIPAddress({{1, 2, 3, 4}}); },
      [&](CBasicEncodingRulesBuffer& b) { b.EncodeVarId(&text); },
  };
  for (std::size_t item = 0; item < items.size(); ++item) {
    // Sizes from 0 up to one short of what the item needs.
    unsigned needed = 0;
    {
      std::vector<std::uint8_t> data(256);
      CBasicEncodingRulesBuffer buffer(data.data(), 256);
      items[item](buffer);
      // Each item is first measured in a roomy buffer, and every smaller size must then throw
      // without touching any byte past the size it was given.
      needed = buffer.GetPos();
    }
    for (unsigned size = 0; size < needed; ++size) {
      std::vector<std::uint8_t> data(size + 8, 0xee);
      CBasicEncodingRulesBuffer buffer(data.data(), size);
      EXPECT_TRUE(ThrowsEncodingError([&] { items[item](buffer); })) << item << " " << size;
      for (unsigned i = size; i < data.size(); ++i) ASSERT_EQ(data[i], 0xee) << item << " " << size;
    }
  }
}

TEST(Bounds, PositionAndReset) {
  std::uint8_t data[8];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  EXPECT_EQ(buffer.GetBuffer(), data);
  EXPECT_EQ(buffer.GetSize(), 8u);
  buffer.EncodeNull();
  EXPECT_EQ(buffer.GetPos(), 2u);
  // GetCount is size minus position, 8 - 2 = 6.
  EXPECT_EQ(buffer.GetCount(), 6u);
  buffer.SetPos(8);
  EXPECT_EQ(buffer.GetCount(), 0u);
  // SetPos may reach the end (8) but not beyond it.
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.SetPos(9); }));
  buffer.Reset();
  EXPECT_EQ(buffer.GetPos(), 0u);
}

TEST(Bounds, ConstructedItemsLargerThanTheirLengthFieldThrow) {
  std::vector<std::uint8_t> data(70000);
  CBasicEncodingRulesBuffer buffer(data.data(), static_cast<unsigned>(data.size()));
  // BeginConstructed returns the start that EndConstructed needs; 0x10000 content bytes are too
  // many for the length field, so closing it throws.
  unsigned start = buffer.BeginConstructed(0x30);
  for (unsigned i = 0; i < 0x10000; ++i) buffer.EncodeRawByte(0);
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.EndConstructed(start); }));
}

// ---- readers -------------------------------------------------------------------

CBasicEncodingRulesBuffer ReaderOver(std::vector<std::uint8_t>& bytes) {
  return CBasicEncodingRulesBuffer(bytes.data(), static_cast<unsigned>(bytes.size()));
}

TEST(Readers, ReadWhatWasWritten) {
  std::vector<std::uint8_t> data(256);
  CBasicEncodingRulesBuffer writer(data.data(), 256);
  const unsigned oid[] = {2, 1, 33, 1, 6, 2, 1, 2, 0};
  writer.EncodeInteger(300);
  writer.EncodeString("hello");
  writer.EncodeObjectId(oid);
  CMIBData text("On Battery added", 255, CMIBData::mdtOctetString);
  text.SetOID(oid);
  writer.EncodeVarId(&text);

  // The reader covers only the written bytes, and the items are read back in the order they were
  // written.
  CBasicEncodingRulesBuffer reader(data.data(), writer.GetPos());
  EXPECT_EQ(reader.DecodeInteger(), 300u);
  EXPECT_EQ(reader.DecodeString(), "hello");
  EXPECT_EQ(reader.DecodeObjectId(), (std::vector<unsigned>{2, 1, 33, 1, 6, 2, 1, 2, 0}));
  std::unique_ptr<CMIBData> binding = reader.DecodeVarId();
  EXPECT_EQ(binding->GetDataType(), CMIBData::mdtOctetString);
  EXPECT_STREQ(static_cast<const char*>(*binding), "On Battery added");
  EXPECT_EQ(std::vector<unsigned>(binding->GetOID(), binding->GetOID() + 9),
            (std::vector<unsigned>{2, 1, 33, 1, 6, 2, 1, 2, 0}));
  // A count of 0 shows that every written byte was consumed.
  EXPECT_EQ(reader.GetCount(), 0u);
}

TEST(Readers, ShortAndLongLengthForms) {
  std::vector<std::uint8_t> shortForm{0x04, 0x02, 'h', 'i'};
  EXPECT_EQ(ReaderOver(shortForm).DecodeString(), "hi");
  std::vector<std::uint8_t> longForm{0x04, 0x81, 0x02, 'h', 'i'};
  EXPECT_EQ(ReaderOver(longForm).DecodeString(), "hi");
  std::vector<std::uint8_t> empty{0x04, 0x80};
  // Unlike the test decoder, this reader takes a bare 0x80 as an empty string.
  EXPECT_EQ(ReaderOver(empty).DecodeString(), "");
}

TEST(Readers, MalformedInputThrows) {
  std::vector<std::vector<std::uint8_t>> strings = {
      {0x02, 0x01, 0x00},             // wrong tag
      {0x04, 0x05, 'a'},              // length beyond the data
      {0x04, 0x85, 1, 1, 1, 1, 1},    // five length bytes
      {0x04, 0x84, 0xff, 0xff, 0xff, 0xff},
      {},
  };
  for (std::vector<std::uint8_t>& bytes : strings) {
    EXPECT_TRUE(ThrowsEncodingError([&] { ReaderOver(bytes).DecodeString(); }));
  }
  std::vector<std::vector<std::uint8_t>> oids = {
      {0x06, 0x03, 0x2b, 0x06, 0x01},        // nothing after 1.3.6.1
      {0x06, 0x04, 0x2b, 0x06, 0x02, 0x01},  // not under 1.3.6.1
      {0x06, 0x04, 0x2b, 0x06, 0x01, 0x81},  // sub-identifier cut short
      {0x06, 0x04, 0x2b, 0x06, 0x01, 0x00},  // a 0 the zero-ended form cannot hold
      {0x06, 0x09, 0x2b, 0x06, 0x01, 0x90, 0x80, 0x80, 0x80, 0x00, 0x01},  // beyond 32 bits
  };
  for (std::vector<std::uint8_t>& bytes : oids) {
    EXPECT_TRUE(ThrowsEncodingError([&] { ReaderOver(bytes).DecodeObjectId(); }));
  }
  std::vector<std::uint8_t> wideInteger{0x02, 0x06, 0, 1, 0, 0, 0, 0};
  // Six content bytes are too wide for DecodeInteger.
  EXPECT_TRUE(ThrowsEncodingError([&] { ReaderOver(wideInteger).DecodeInteger(); }));
  std::vector<std::uint8_t> nullBinding{0x30, 0x08, 0x06, 0x04, 0x2b, 0x06, 0x01, 0x02, 0x05, 0x00};
  // A binding whose value is NULL is rejected by DecodeVarId.
  EXPECT_TRUE(ThrowsEncodingError([&] { ReaderOver(nullBinding).DecodeVarId(); }));
}

TEST(Readers, ReplaceIntegerKeepsTheWidth) {
  std::vector<std::uint8_t> data(16);
  CBasicEncodingRulesBuffer buffer(data.data(), 16);
  // ReplaceInteger rewrites the integer at the current position within its existing two content
  // bytes: -2 becomes ff fe, 0x7f is padded to 00 7f, and 0x12345, which needs three bytes,
  // throws.
  buffer.EncodeInteger(0x1234);  // two content bytes
  buffer.SetPos(0);
  buffer.ReplaceInteger(-2);
  EXPECT_EQ(Hex(data.data(), 6), "02 82 00 02 ff fe");
  buffer.SetPos(0);
  buffer.ReplaceInteger(0x7f);
  EXPECT_EQ(Hex(data.data(), 6), "02 82 00 02 00 7f");
  buffer.SetPos(0);
  EXPECT_TRUE(ThrowsEncodingError([&] { buffer.ReplaceInteger(0x12345); }));
}

// ---- random values through an independent decoder ------------------------------

TEST(RandomValues, ReadBackByAnIndependentDecoder) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20240607);
  std::uniform_int_distribution<unsigned> any;
  std::uniform_int_distribution<int> count(1, 12);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> data(600);
    CBasicEncodingRulesBuffer buffer(data.data(), 600);
    // Shifting by 0 to 31 bits spreads values over every byte width instead of mostly large ones.
    auto value = static_cast<int>(any(random) >> (any(random) % 32));
    if (any(random) % 2) value = -value;
    unsigned unsignedValue = any(random) >> (any(random) % 32);
    std::vector<unsigned> oid;
    int arcs = count(random);
    // OR-ing in 1 keeps each arc non-zero, since 0 ends the list.
    for (int i = 0; i < arcs; ++i) oid.push_back((any(random) >> (any(random) % 32)) | 1u);
    oid.push_back(0);
    std::string text;
    // Lengths run from 0 to 12 * 24 = 288 bytes, and the characters 1 to 255 are never NUL, since
    // EncodeString takes a C string.
    int length = count(random) * (any(random) % 25);
    for (int i = 0; i < length; ++i) text += static_cast<char>(1 + any(random) % 255);

    buffer.EncodeInteger(value);
    buffer.EncodeTimestamp(unsignedValue);
    buffer.EncodeUnsigned(unsignedValue);
    buffer.EncodeObjectId(oid.data());
    buffer.EncodeString(text.c_str());

    snmp_test::BerReader reader(Bytes(data.begin(), data.begin() + buffer.GetPos()));
    snmp_test::Tlv item = reader.Expect(0x02);
    ASSERT_TRUE(snmp_test::IsMinimal(item.content)) << value;
    ASSERT_EQ(snmp_test::SignedValue(item.content), value);
    // The timestamp comes first and the unsigned second, and each must read back as the same
    // non-negative, minimal value.
    for (std::uint8_t tag : {std::uint8_t{0x43}, std::uint8_t{0x02}}) {
      item = reader.Expect(tag);
      ASSERT_TRUE(snmp_test::IsMinimal(item.content)) << unsignedValue;
      ASSERT_EQ(snmp_test::SignedValue(item.content), static_cast<std::int64_t>(unsignedValue));
    }
    std::vector<std::uint64_t> expected{1, 3, 6, 1};
    expected.insert(expected.end(), oid.begin(), oid.end() - 1);
    ASSERT_EQ(snmp_test::ObjectId(reader.Expect(0x06).content), expected);
    ASSERT_EQ(snmp_test::Text(reader.Expect(0x04).content), text);
    ASSERT_TRUE(reader.AtEnd());
  }
}

}  // namespace
