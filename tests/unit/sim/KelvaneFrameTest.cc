/*
 * Tests the reader that cuts host frames out of a byte stream. A frame is "^", a kind letter, a
 * decimal length, and that many body bytes. The tests cover frames arriving back to back, byte by
 * byte, or after junk, as well as holding an incomplete frame. They also check how data replies
 * are built and how fields split on commas.
 */
#include "KelvaneFrame.h"

#include <gtest/gtest.h>

namespace quellor::sim {
namespace {

// No separators lie between the frames; the length digits alone mark where each one ends: 003
// gives "ST1", 006 gives "PSD300", 005 gives "TST-1".
TEST(KelvaneFrameReader, CutsBackToBackFramesOfBothKinds) {
  KelvaneFrameReader reader;
  auto r = reader.Feed("^P003ST1^S006PSD300^S005TST-1");
  ASSERT_EQ(r.requests.size(), 3u);
  EXPECT_TRUE(r.noise.empty());
  EXPECT_EQ(r.requests[0].kind, 'P');
  EXPECT_EQ(r.requests[0].body, "ST1");
  EXPECT_EQ(r.requests[0].raw, "^P003ST1");
  EXPECT_EQ(r.requests[1].kind, 'S');
  // Command is the first three body characters, and Data is the rest.
  EXPECT_EQ(r.requests[1].Command(), "PSD");
  EXPECT_EQ(r.requests[1].Data(), "300");
  EXPECT_EQ(r.requests[2].Data(), "-1");
  EXPECT_FALSE(reader.HasPartial());
}

TEST(KelvaneFrameReader, WaitsForTheRestOfAFrameArrivingByteByByte) {
  KelvaneFrameReader reader;
  const std::string frame = "^S019NOM230,500,,,1500,,";
  // Until the last byte of the 19-byte body arrives, the reader holds the bytes without reporting
  // them as noise.
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    auto r = reader.Feed(frame.substr(i, 1));
    EXPECT_TRUE(r.requests.empty()) << "after " << i + 1 << " bytes";
    EXPECT_TRUE(r.noise.empty());
  }
  auto r = reader.Feed(frame.substr(frame.size() - 1));
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].Data(), "230,500,,,1500,,");
}

TEST(KelvaneFrameReader, ReadsALengthOfFourDigits) {
  // 3 + 1231 = 1234 characters, which matches the four-digit length in the header.
  std::string body = "UID" + std::string(1231, 'x');
  KelvaneFrameReader reader;
  auto r = reader.Feed("^S1234" + body);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].body, body);
}

TEST(KelvaneFrameReader, SkipsNoiseAndResynchronises) {
  struct Case {
    const char* input;
    const char* body;
  } cases[] = {
      {"\r\n^P003ST1", "ST1"},          // stray line ends before a frame
      {"^X^P003ST2", "ST2"},            // a marker that is no host frame
      {"^P3ST1^P003ST3", "ST3"},        // too few length digits
      {"^P999999ST1^P003ST4", "ST4"},   // a length no frame can have
      {"garbage^^P003ST5", "ST5"},
  };
  // A fresh reader for each case keeps bytes held from one case out of the next.
  for (const auto& c : cases) {
    KelvaneFrameReader reader;
    auto r = reader.Feed(c.input);
    ASSERT_EQ(r.requests.size(), 1u) << c.input;
    EXPECT_EQ(r.requests[0].body, c.body) << c.input;
    EXPECT_FALSE(r.noise.empty()) << c.input;
  }
}

// An incomplete frame stays held until TakePartial returns it and empties the reader.
TEST(KelvaneFrameReader, HandsBackAPartialFrame) {
  KelvaneFrameReader reader;
  reader.Feed("^P003S");
  EXPECT_TRUE(reader.HasPartial());
  EXPECT_EQ(reader.TakePartial(), "^P003S");
  EXPECT_FALSE(reader.HasPartial());
}

TEST(KelvaneFrame, DataReplyCarriesAThreeDigitLength) {
  // The length is zero-padded to three digits. Data of 1500 bytes gives a reply of 5 + 999, so the
  // data is cut to 999 bytes, the most three digits can state.
  EXPECT_EQ(KelvaneDataReply(""), "^D000");
  EXPECT_EQ(KelvaneDataReply("0,0"), "^D0030,0");
  EXPECT_EQ(KelvaneDataReply(std::string(120, '1')).substr(0, 5), "^D120");
  EXPECT_EQ(KelvaneDataReply(std::string(1500, '1')).size(), 5u + 999u);
}

TEST(KelvaneFrame, SplitKeepsEmptyFields) {
  // Empty input gives one empty field, and a trailing comma gives a trailing empty field, so
  // joining restores the text exactly.
  EXPECT_EQ(SplitFields(""), std::vector<std::string>({""}));
  EXPECT_EQ(SplitFields("a,"), std::vector<std::string>({"a", ""}));
  EXPECT_EQ(SplitFields("a,,b"), std::vector<std::string>({"a", "", "b"}));
  EXPECT_EQ(JoinFields(SplitFields("1,,3,")), "1,,3,");
}

}  // namespace
}  // namespace quellor::sim
