// Strict reading of server replies, from whole and partial input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmtpReply.h"

namespace {

using Status = SmtpReplyStatus;

// Table-driven checks of ParseSmtpReply. Each ReplyCase feeds one buffer and names the status it
// must return, and only for replyComplete does it also give the code, the text of each line and
// how many bytes the reply took. The cases cover whole replies, buffers that stop part-way
// (replyNeedMore), lines or replies over the size limits (replyTooLong) and bytes that break the
// form (replyMalformed). Two standalone tests probe the line-count limit and check that every
// proper prefix of a valid multi-line reply asks for more rather than failing.
struct ReplyCase {
  const char* what;
  std::string input;
  Status status;
  int code;
  std::vector<std::string> lines;
  // Bytes of the first complete reply only. In "a reply sent ahead is left" that is the 8 bytes of
  // "220 hi\r\n", which leaves "250 next\r\n" for a later call.
  std::size_t consumed;
};

class SmtpReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SmtpReplyTest, Parses) {
  const ReplyCase& c = GetParam();
  SmtpReply reply;
  std::size_t consumed = 0;
  Status status = ParseSmtpReply(c.input, &reply, &consumed);
  ASSERT_EQ(status, c.status) << c.what;
  // For any other status the reply and the byte count are not compared, so those fields of such a
  // case are never read.
  if (status != Status::replyComplete) return;
  EXPECT_EQ(reply.Code, c.code) << c.what;
  EXPECT_EQ(reply.Lines, c.lines) << c.what;
  EXPECT_EQ(consumed, c.consumed) << c.what;
}

// A line of 4 + 507 + 2 = 513 bytes, one over the limit. Without its CR LF it is 511 bytes and is
// still refused, since it can no longer end within 512.
const std::string kLongText(507, 'x');  // "250 " + 507 + CR LF = 513

// Malformed input is reported as soon as the bytes seen rule out a reply, as with "HTTP/1.1" or an
// unended line holding a CR, rather than after the line ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpReplyTest,
    ::testing::Values(
        ReplyCase{"one line", "250 ok\r\n", Status::replyComplete, 250, {"ok"}, 8},
        ReplyCase{"code alone", "354\r\n", Status::replyComplete, 354, {""}, 5},
        ReplyCase{"several lines", "250-first\r\n250-second\r\n250 last\r\n",
                  Status::replyComplete, 250, {"first", "second", "last"}, 33},
        ReplyCase{"a reply sent ahead is left", "220 hi\r\n250 next\r\n", Status::replyComplete,
                  220, {"hi"}, 8},
        ReplyCase{"text with tabs and 8-bit bytes", "250 a\tb \xc3\xa9\r\n",
                  Status::replyComplete, 250, {"a\tb \xc3\xa9"}, 12},
        ReplyCase{"a line of exactly 512 with its CR LF",
                  "250 " + std::string(506, 'y') + "\r\n", Status::replyComplete, 250,
                  {std::string(506, 'y')}, 512},
        ReplyCase{"nothing yet", "", Status::replyNeedMore, 0, {}, 0},
        ReplyCase{"half a line", "25", Status::replyNeedMore, 0, {}, 0},
        ReplyCase{"a line without its LF", "250 ok\r", Status::replyNeedMore, 0, {}, 0},
        ReplyCase{"first lines of several", "250-a\r\n250-b\r\n", Status::replyNeedMore, 0, {}, 0},
        ReplyCase{"line too long", "250 " + kLongText + "\r\n", Status::replyTooLong, 0, {}, 0},
        ReplyCase{"unended line beyond the limit", "250 " + kLongText, Status::replyTooLong, 0,
                  {}, 0},
        ReplyCase{"codes differ between lines", "250-a\r\n251 b\r\n", Status::replyMalformed, 0,
                  {}, 0},
        ReplyCase{"bare LF", "250 ok\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"letters for a code", "abc ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"garbage refused before its line ends", "HTTP/1.1", Status::replyMalformed, 0,
                  {}, 0},
        ReplyCase{"two-digit code", "25 ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"first digit out of range", "650 ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"first digit 1", "150 ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"second digit out of range", "260 ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"wrong separator", "250_ok\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"CR inside a line", "250 o\rk\r\n", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"CR inside an unended line", "250 o\rk", Status::replyMalformed, 0, {}, 0},
        ReplyCase{"NUL inside a line", std::string("250 o\0k\r\n", 9), Status::replyMalformed,
                  0, {}, 0}));

// 99 continuation lines plus the last make exactly 100, which completes; one more continuation
// line turns the result into replyTooLong.
TEST(SmtpReplyLimitsTest, AtMostAHundredLines) {
  std::string hundred;
  for (int i = 0; i < 99; ++i) hundred += "250-line\r\n";
  std::string last = "250 end\r\n";
  SmtpReply reply;
  std::size_t consumed = 0;
  EXPECT_EQ(ParseSmtpReply(hundred + last, &reply, &consumed), Status::replyComplete);
  EXPECT_EQ(reply.Lines.size(), 100u);
  EXPECT_EQ(ParseSmtpReply(hundred + "250-more\r\n" + last, &reply, &consumed),
            Status::replyTooLong);
}

TEST(SmtpReplyLimitsTest, EveryPrefixOfAValidReplyAsksForMore) {
  const std::string whole = "220-fake.test\r\n220-second line\r\n220 ready\r\n";
  // n runs from 0 to size - 1, so the empty buffer and buffers ending between CR and LF are
  // included, while the whole reply is not.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SmtpReply reply;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseSmtpReply(whole.substr(0, n), &reply, &consumed), Status::replyNeedMore) << n;
  }
}

}  // namespace
