// A whole SNMPv1 trap message, byte for byte, as worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BerDecoder.h"
#include "SNMPAgent.h"
#include "SNMPTrap.h"
#include "SnmpMessages.h"

namespace {

// Builds lowercase two-digit hex with one space between bytes and none at the ends, so the result
// compares directly with the hand-written string below; for example, {0x30, 0x82} gives "30 82",
// and size 0 gives "".
std::string Hex(const std::uint8_t* data, unsigned size) {
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    // Four bytes hold the separating space, the two digits and the terminator.
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02x", i == 0 ? "" : " ", data[i]);
    text += byte;
  }
  return text;
}

std::unique_ptr<CSNMPTrap> AlarmAddedTrap(const std::string& description) {
  // The generic trap number 6 and the specific number 3 appear below as the bytes 06 and 03 of the
  // Trap-PDU.
  auto trap = std::make_unique<CSNMPTrap>(6, 3, Objid_Enterprise);
  // The value 0x80000012 is larger than the second argument. The expected bytes below (7f ff ff
  // ff) and the decoded 2147483647 show it sent as 0x7fffffff.
  auto id = std::make_unique<CMIBData>(0x80000012u, 0x7fffffffu, CMIBData::mdtUnsigned);
  id->SetOID(Objid_upsTrapAlarmEntryAdded_upsAlarmId);
  trap->AddBinding(std::move(id));
  auto descr = std::make_unique<CMIBData>(description.c_str(), 255, CMIBData::mdtOctetString);
  descr->SetOID(Objid_upsTrapAlarmEntryAdded_upsAlarmDescr);
  trap->AddBinding(std::move(descr));
  return trap;
}

TEST(TrapMessage, AlarmEntryAddedByteForByte) {
  std::unique_ptr<CSNMPTrap> trap = AlarmAddedTrap("On Battery added");
  std::uint8_t data[Datagram::kMaxData];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  // Every length is written long-form (82 and two bytes), so each header takes 4 bytes. The
  // returned length is the whole message: 124 content bytes plus the 4-byte outer header gives
  // 128.
  unsigned length = EncodeTrapMessage(buffer, "public", {{127, 0, 0, 1}}, *trap, 0x1234);

  // Lengths: bindings 27 + 39 = 66 (0x42); PDU 11 + 8 + 5 + 5 + 6 + 70 =
  // 105 (0x69); message 5 + 10 + 109 = 124 (0x7c).
  const std::string expected =
      "30 82 00 7c "
      "02 82 00 01 00 "                                // version 0
      "04 82 00 06 70 75 62 6c 69 63 "                 // "public"
      "a4 82 00 69 "                                   // Trap-PDU
      "06 82 00 07 2b 06 01 02 01 21 02 "              // 1.3.6.1.2.1.33.2
      "40 82 00 04 7f 00 00 01 "                       // 127.0.0.1
      "02 82 00 01 06 "                                // enterpriseSpecific
      "02 82 00 01 03 "                                // upsTrapAlarmEntryAdded
      "43 82 00 02 12 34 "                             // time stamp
      "30 82 00 42 "                                   // bindings
      "30 82 00 17 06 82 00 0b 2b 06 01 02 01 21 01 06 02 01 01 "
      "02 82 00 04 7f ff ff ff "                       // upsAlarmId, limited
      "30 82 00 23 06 82 00 0b 2b 06 01 02 01 21 01 06 02 01 02 "
      "04 82 00 10 4f 6e 20 42 61 74 74 65 72 79 20 61 64 64 65 64";
  EXPECT_EQ(length, 128u);
  EXPECT_EQ(Hex(data, length), expected);
}

TEST(TrapMessage, DecodesAsATrap) {
  std::unique_ptr<CSNMPTrap> trap = AlarmAddedTrap("Low Battery added");
  std::uint8_t data[Datagram::kMaxData];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  // A time stamp with the top bit set checks that the ticks decode as 2147483648, not as a
  // negative number.
  unsigned length = EncodeTrapMessage(buffer, "secret", {{10, 1, 2, 3}}, *trap, 0x80000000u);
  snmp_test::TrapMessage decoded = snmp_test::DecodeTrap(snmp_test::Bytes(data, data + length));
  // Version 0 is the SNMPv1 value.
  EXPECT_EQ(decoded.version, 0);
  EXPECT_EQ(decoded.community, "secret");
  EXPECT_EQ(decoded.enterprise, "1.3.6.1.2.1.33.2");
  EXPECT_EQ(decoded.agent, "10.1.2.3");
  EXPECT_EQ(decoded.generic, 6);
  EXPECT_EQ(decoded.specific, 3);
  EXPECT_EQ(decoded.ticks, 0x80000000LL);
  ASSERT_EQ(decoded.bindings.size(), 2u);
  EXPECT_EQ(decoded.bindings[0].name, "1.3.6.1.2.1.33.1.6.2.1.1");
  // The unsigned alarm id arrives held at 0x7fffffff, as in the byte-for-byte test.
  EXPECT_EQ(decoded.bindings[0].number, 2147483647);
  EXPECT_EQ(decoded.bindings[1].name, "1.3.6.1.2.1.33.1.6.2.1.2");
  EXPECT_EQ(decoded.bindings[1].text, "Low Battery added");
}

TEST(TrapMessage, TooLargeForADatagramThrows) {
  snmp_test::Messages messages;
  std::unique_ptr<CSNMPTrap> trap = AlarmAddedTrap("x");
  std::uint8_t data[Datagram::kMaxData];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  // A 1200-byte community makes the message too large for the datagram buffer. ThrownText returns
  // the text of what EncodeTrapMessage throws.
  std::string community(1200, 'c');
  EXPECT_EQ(snmp_test::ThrownText([&] {
              EncodeTrapMessage(buffer, community, iaNull, *trap, 0);
            }),
            snmp_test::kEncodingErrorText);
}

}  // namespace
