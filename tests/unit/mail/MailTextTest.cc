// The message text, the date header and the checks on settings text that
// reaches the dialogue or a header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "MailDate.h"
#include "MailMessage.h"

namespace {

// ---- the date header --------------------------------------------------------

class ScopedTimeZone {
 public:
  // Sets TZ for the life of the object and restores the earlier value, or its absence, afterwards.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    m_hadOld = old != nullptr;
    // The value is copied, because setenv may invalidate the pointer that getenv returned.
    if (m_hadOld) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (m_hadOld) {
      ::setenv("TZ", m_old.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool m_hadOld = false;
  std::string m_old;
};

// The C library's own form, without its line end.
std::string AsctimeOf(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  // asctime_r needs at least 26 bytes and writes the fixed form "Www Mmm dd hh:mm:ss yyyy\n",
  // whose line end is removed below.
  std::string text = asctime_r(&local, buffer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(MailDateTest, IsTheLocalTimeInTheFormOfAsctime) {
  // POSIX TZ strings: zero offset; a half-hour offset east of UTC, since a negative sign in POSIX
  // means east; and eight hours west with daylight saving time from the second Sunday of March to
  // the first Sunday of November.
  for (const char* zone : {"UTC0", "XYZ-5:30", "ABC8DEF,M3.2.0,M11.1.0"}) {
    ScopedTimeZone tz(zone);
    // Every moment is checked in every zone, including 2147483647, the largest value a signed
    // 32-bit count can hold.
    for (std::time_t when : {std::time_t{0}, std::time_t{1797197907}, std::time_t{1780000000},
                             std::time_t{951782400}, std::time_t{2147483647},
                             std::time_t{4102444800}}) {
      EXPECT_EQ(FormatMailDate(when), AsctimeOf(when)) << zone << " " << when;
    }
  }
}

TEST(MailDateTest, PadsTheDayWithABlankAndUsesEnglishNames) {
  ScopedTimeZone tz("UTC0");
  EXPECT_EQ(FormatMailDate(1797197907), "Sun Dec 13 21:38:27 2026");
  EXPECT_EQ(FormatMailDate(1780000000), "Thu May 28 20:26:40 2026");
  // A one-digit day is padded with a blank, not a zero, so the text keeps its fixed width: "Mar
  // 2".
  EXPECT_EQ(FormatMailDate(1772409600), "Mon Mar  2 00:00:00 2026");
}

// ---- the message text -------------------------------------------------------

const char kHeaders[] =
    "To:ops@example.com\r\nFrom:ups@example.com\r\nDate:Sun Dec 13 21:58:27 2026\r\n"
    "Subject:On Battery\r\n\r\n";

struct BodyCase {
  const char* what;
  std::string body;
  // Exactly what must follow the blank line that ends the headers.
  std::string wire;  // after the headers and the empty line
};

class MessageBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MessageBodyTest, LinesEndInCrLfAndLeadingPeriodsAreDoubled) {
  const BodyCase& c = GetParam();
  // In the order to, from, date, subject and body, matching the order of the headers in kHeaders.
  MailFields fields{"ops@example.com", "ups@example.com", "Sun Dec 13 21:58:27 2026",
                    "On Battery", c.body};
  std::string text = BuildMailText(fields);
  // Beyond the exact text, the loop checks that every LF follows a CR and every CR comes before an
  // LF, so no bare line end reaches the wire.
  EXPECT_EQ(text, kHeaders + c.wire) << c.what;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << c.what << " bare LF at " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << c.what;
    }
  }
}

// Every body line, including the last, ends in CR LF. An empty body gives nothing, and a final
// line break adds no empty line. A line starting with a period gets one more period, so no body
// line can be the lone period that ends the SMTP data.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBodyTest,
    ::testing::Values(
        BodyCase{"one line", "On Battery: power lost", "On Battery: power lost\r\n"},
        BodyCase{"empty body", "", ""},
        BodyCase{"LF line breaks", "a\nb\nc", "a\r\nb\r\nc\r\n"},
        BodyCase{"CR LF line breaks", "a\r\nb", "a\r\nb\r\n"},
        BodyCase{"a lone CR is a line break too", "a\rb", "a\r\nb\r\n"},
        BodyCase{"a trailing line break adds no line", "a\n", "a\r\n"},
        BodyCase{"empty lines stay", "a\n\nb", "a\r\n\r\nb\r\n"},
        BodyCase{"a leading period is doubled", ".hidden", "..hidden\r\n"},
        BodyCase{"a line of one period cannot end the message", "a\n.\nb", "a\r\n..\r\nb\r\n"},
        BodyCase{"two periods become three", "..", "...\r\n"},
        BodyCase{"the end mark and a command in the body stay body",
                 "x\r\n.\r\nMAIL FROM:<evil@example.com>",
                 "x\r\n..\r\nMAIL FROM:<evil@example.com>\r\n"},
        BodyCase{"periods inside a line are left", "a.b. .c", "a.b. .c\r\n"}));

// ---- settings text that reaches the dialogue --------------------------------

struct TextCase {
  std::string text;
  // True when the check must accept the text.
  bool safe;
};

class AddressCheckTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddressCheckTest, RefusesWhatWouldReshapeACommandOrHeader) {
  std::string why;
  EXPECT_EQ(IsSafeMailAddress(GetParam().text, &why), GetParam().safe) << GetParam().text;
  if (!GetParam().safe) {
    // A refusal must always come with a reason.
    EXPECT_FALSE(why.empty());
  }
}

// Up to 254 characters are accepted and 255 are refused. An empty address passes. CR, LF, angle
// brackets, blanks, tabs, NUL and DEL are each refused wherever they stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCheckTest,
    ::testing::Values(TextCase{"ops@example.com", true}, TextCase{"", true},
                      TextCase{"first.last+ups@mail.example.org", true},
                      TextCase{std::string(254, 'a'), true},
                      TextCase{std::string(255, 'a'), false},
                      TextCase{"ops@example.com\r\nRCPT TO:<evil@example.com>", false},
                      TextCase{"ops@example.com\rX", false}, TextCase{"ops@example.com\n", false},
                      TextCase{"ops@example.com>\r", false}, TextCase{"a>b@example.com", false},
                      TextCase{"<a@example.com", false}, TextCase{"a b@example.com", false},
                      TextCase{"a\tb@example.com", false},
                      TextCase{std::string("a\0b@example.com", 15), false},
                      TextCase{"a\x7f@example.com", false}));

// Unlike an address, an empty server name is refused, and the length limit here is 255 characters
// rather than 254.
TEST(ServerNameCheckTest, AcceptsNamesAndAddressesOnly) {
  std::string why;
  EXPECT_TRUE(IsSafeServerName("mail.example.com", &why));
  EXPECT_TRUE(IsSafeServerName("127.0.0.1", &why));
  EXPECT_TRUE(IsSafeServerName(std::string(255, 'm'), &why));
  EXPECT_FALSE(IsSafeServerName(std::string(256, 'm'), &why));
  EXPECT_FALSE(IsSafeServerName("", &why));
  EXPECT_FALSE(IsSafeServerName("mail.example.com\r\nMAIL FROM:<x>", &why));
  EXPECT_FALSE(IsSafeServerName("mail example", &why));
  EXPECT_FALSE(IsSafeServerName("mail\x01", &why));
}

TEST(SafeHeaderTextTest, LineBreaksAndControlsBecomeBlanks) {
  // The flag starts as true, so the first expectation proves that the function clears it when
  // nothing changes.
  bool changed = true;
  EXPECT_EQ(SafeHeaderText("On Battery", &changed), "On Battery");
  EXPECT_FALSE(changed);
  // CR and LF each become one blank, so the CR LF here leaves two blanks and the Bcc text stays
  // inside the subject.
  EXPECT_EQ(SafeHeaderText("On\r\nBcc:evil@example.com", &changed), "On  Bcc:evil@example.com");
  EXPECT_TRUE(changed);
  EXPECT_EQ(SafeHeaderText(std::string("a\0b\tc\x7f", 6), &changed), "a b c ");
  EXPECT_TRUE(changed);
}

}  // namespace
