// One page at a time against a simulated Hayes modem on a pseudo-terminal:
// the exact commands the modem gets, the page state each answer leads to,
// the framing of long dial strings, and the bounds on every exchange.
#include <chrono>

#include "PagingFixture.h"

namespace paging_test {
namespace {

using Clock = std::chrono::steady_clock;

const char kReset[] = "ATZ\r";
const char kConfigure[] = "ATE1X4V1Q0M2L3S8=3\r";
const char kHangUp[] = "ATH0\r";

TEST_F(PagingTest, OnePageSendsExactlyResetConfigureDialAndHangUp) {
  CUPSActionPaging action(services, 0, 0, Pagers({"555"}), FastTimes());
  EXPECT_EQ(action.SendPage(0), pageSent);
  ASSERT_TRUE(modem.WaitForCommands(4, kCommandsRead));

  std::vector<std::string> expected{kReset, kConfigure, "ATDT555,911\r", kHangUp};
  EXPECT_EQ(modem.CommandTexts(), expected);
  // Nothing else went down the line: one CR per command, no line feeds.
  EXPECT_EQ(modem.Device().Received(),
            std::string(kReset) + kConfigure + "ATDT555,911\r" + kHangUp);
  for (const ReceivedCommand& command : modem.Commands()) {
    EXPECT_EQ(command.Baud, 9600u) << command.Text;
    // The hang-up may be read after the port was already let go.
    if (command.Text == kHangUp) continue;
    EXPECT_TRUE(command.Exclusive) << command.Text << ": port not held for exclusive use";
  }
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_NE(Trace().find("SendPage: OK: PagerNumber:555"), std::string::npos);
}

TEST_F(PagingTest, NoMessageDialsTheNumberAlone) {
  CUPSActionPaging action(services, 0, 0, Pagers({"555"}, ""), FastTimes());
  EXPECT_EQ(action.SendPage(0), pageSent);
  ASSERT_TRUE(modem.WaitForCommands(4, kCommandsRead));
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDT555\r"});
}

struct OutcomeCase {
  const char* what;
  const char* prefix;  // the command whose answer is scripted
  Reply reply;
  int state;
  std::vector<std::string> commands;
  bool reported;
};

class PagingOutcomeTest : public PagingTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PagingOutcomeTest, AnswerGivesItsPageState) {
  const OutcomeCase& c = GetParam();
  modem.Script(c.prefix, {c.reply});
  CUPSActionPaging action(services, 0, 0, Pagers({"555"}), FastTimes());

  EXPECT_EQ(action.SendPage(0), c.state) << c.what;
  EXPECT_EQ(action.GetLastStatus(), c.state);
  modem.WaitForCommands(c.commands.size(), kCommandsRead);
  EXPECT_EQ(modem.CommandTexts(), c.commands) << c.what;
  EXPECT_EQ(reports.reports.size(), c.reported ? 1u : 0u) << c.what;
}

const std::vector<std::string> kWholeDialogue{kReset, kConfigure, "ATDT555,911\r", kHangUp};
const std::vector<std::string> kResetOnly{kReset};
const std::vector<std::string> kUpToConfigure{kReset, kConfigure};

INSTANTIATE_TEST_SUITE_P(
    Answers, PagingOutcomeTest,
    ::testing::Values(
        // A numeric pager confirms nothing: any answer without a failure
        // text, or none, means the page went out.
        OutcomeCase{"dial answered OK", "ATDT", Reply::Result("OK"), pageSent, kWholeDialogue,
                    false},
        OutcomeCase{"dial answered CONNECT", "ATDT", Reply::Result("CONNECT"), pageSent,
                    kWholeDialogue, false},
        OutcomeCase{"dial answered NO CARRIER", "ATDT", Reply::Result("NO CARRIER"), pageSent,
                    kWholeDialogue, false},
        OutcomeCase{"dial echoed, then silence", "ATDT", Reply::EchoOnly(), pageSent,
                    kWholeDialogue, false},
        OutcomeCase{"dial not even echoed", "ATDT", Reply::Silence(), pageSent, kWholeDialogue,
                    false},
        // The failures still hang up.
        OutcomeCase{"dial answered BUSY", "ATDT", Reply::Result("BUSY"), pageBusy,
                    kWholeDialogue, true},
        OutcomeCase{"dial answered NO DIALTONE", "ATDT", Reply::Result("NO DIALTONE"),
                    pageRefused, kWholeDialogue, true},
        OutcomeCase{"dial answered ERROR", "ATDT", Reply::Result("ERROR"), pageRefused,
                    kWholeDialogue, true},
        OutcomeCase{"BUSY after a long wait", "ATDT",
                    Reply{"\r\nBUSY\r\n", false, std::chrono::milliseconds(600)}, pageBusy,
                    kWholeDialogue, true},
        // A modem that does not answer the reset or the configuration is
        // not dialled, and its page stays to be sent.
        OutcomeCase{"reset unanswered", "ATZ", Reply::Silence(), pageNotSent, kResetOnly, false},
        OutcomeCase{"reset echoed only", "ATZ", Reply::EchoOnly(), pageNotSent, kResetOnly,
                    false},
        OutcomeCase{"reset answered ERROR", "ATZ", Reply::Result("ERROR"), pageRefused,
                    kResetOnly, true},
        OutcomeCase{"reset answered NO DIALTONE", "ATZ", Reply::Result("NO DIALTONE"),
                    pageRefused, kResetOnly, true},
        OutcomeCase{"configuration unanswered", "ATE", Reply::Silence(), pageNotSent,
                    kUpToConfigure, false},
        OutcomeCase{"configuration answered ERROR", "ATE", Reply::Result("ERROR"), pageRefused,
                    kUpToConfigure, true},
        OutcomeCase{"configuration answered BUSY", "ATE", Reply::Result("BUSY"), pageBusy,
                    kUpToConfigure, true},
        // Line noise in front of the answer does not hide it.
        OutcomeCase{"zero byte before BUSY", "ATDT", Reply{std::string("\0\r\nBUSY\r\n", 9)},
                    pageBusy, kWholeDialogue, true}));

TEST_F(PagingTest, EmptyPortSendsNothingAndReports) {
  CUPSActionPaging::Settings settings = Pagers({"555"});
  settings.Port = "";
  CUPSActionPaging action(services, 0, 0, settings, FastTimes());
  EXPECT_EQ(action.SendPage(0), pageNothingToSend);
  EXPECT_EQ(reports.reports.size(), 1u);
  EXPECT_TRUE(modem.Device().Received().empty());
}

TEST_F(PagingTest, EmptyNumberHasNothingToSend) {
  CUPSActionPaging action(services, 0, 0, Pagers({"555", ""}), FastTimes());
  EXPECT_EQ(action.GetPageState(0), pageNotSent);
  EXPECT_EQ(action.GetPageState(1), pageNothingToSend);
  EXPECT_EQ(action.GetPageState(4), pageNothingToSend);
  EXPECT_EQ(action.SendPage(1), pageNothingToSend);
  EXPECT_TRUE(modem.Device().Received().empty());
}

TEST_F(PagingTest, PortThatDoesNotOpenIsALinkFailure) {
  CUPSActionPaging::Settings settings = Pagers({"555"});
  settings.Port = dir.File("no-such-port");
  CUPSActionPaging action(services, 0, 0, settings, FastTimes());
  EXPECT_EQ(action.SendPage(0), pageLinkFailed);
  EXPECT_EQ(reports.reports.size(), 1u);

  // Not a terminal either.
  dir.Write("plain-file", "");
  settings.Port = dir.File("plain-file");
  CUPSActionPaging other(services, 0, 0, settings, FastTimes());
  EXPECT_EQ(other.SendPage(0), pageLinkFailed);
}

TEST_F(PagingTest, LongDialStringGoesOutInSegmentsThatKeepDialling) {
  // "ATDT" + 41 digits + ",911" + CR: 50 characters.
  std::string number = "12345678901234567890123456789012345678901";
  modem.Script("ATDT", {Reply::Result("OK")});  // ";" returns to command mode
  CUPSActionPaging action(services, 0, 0, Pagers({number}), FastTimes());
  EXPECT_EQ(action.SendPage(0), pageSent);
  ASSERT_TRUE(modem.WaitForCommands(5, kCommandsRead));
  std::vector<std::string> expected{kReset, kConfigure, "ATDT" + number.substr(0, 36) + ";\r",
                                    "ATD" + number.substr(36) + ",911\r", kHangUp};
  EXPECT_EQ(modem.CommandTexts(), expected);
}

TEST_F(PagingTest, SettingsCannotInjectModemCommands) {
  CUPSActionPaging::Settings settings = Pagers({"555;H1\rATS0=1"}, "911\r+++ATH", "0;&F");
  CUPSActionPaging action(services, 0, 0, settings, FastTimes());
  EXPECT_EQ(action.GetSettings().PagerNumbers[0], "555101");
  EXPECT_EQ(action.GetSettings().MessageAdd, "911");
  EXPECT_EQ(action.GetSettings().MessageRemove, "0");
  // Each change is reported.
  std::string trace = Trace();
  EXPECT_NE(trace.find("Paging: Paging_PagerNumber0: 7 characters"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Paging: Paging_MessageAdd: 7 characters"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Paging: Paging_MessageRemove: 3 characters"), std::string::npos) << trace;

  EXPECT_EQ(action.SendPage(0), pageSent);
  ASSERT_TRUE(modem.WaitForCommands(4, kCommandsRead));
  EXPECT_EQ(modem.CommandTexts(),
            (std::vector<std::string>{kReset, kConfigure, "ATDT555101,911\r", kHangUp}));
}

TEST_F(PagingTest, NumberOfNothingDialableHasNothingToSend) {
  CUPSActionPaging action(services, 0, 0, Pagers({"BUSY\r"}), FastTimes());
  EXPECT_EQ(action.GetPageState(0), pageNothingToSend);
}

// A modem that never falls silent cannot hold the service: every read ends
// with its limit. The modem talks for a minute, and the action must be done
// in half of it: twenty times what it needs, room for a loaded machine,
// while a read that waits for the modem to fall silent takes the minute.
const std::chrono::seconds kChatter(60);
const std::chrono::seconds kWellWithinTheChatter(30);

Reply EchoThenChatter() {
  Reply reply = Reply::EchoOnly();
  reply.Chatter = kChatter;
  return reply;
}

TEST_F(PagingTest, ChatteringModemDuringTheDialEndsWithTheBudget) {
  modem.Script("ATDT", {EchoThenChatter()});
  CUPSActionPaging action(services, 0, 0, Pagers({"555"}), FastTimes());
  auto start = Clock::now();
  EXPECT_EQ(action.SendPage(0), pageSent);
  // Port opening, two short exchanges and the 910 ms budget, while the
  // modem goes on for a minute.
  EXPECT_LT(Clock::now() - start, kWellWithinTheChatter);
  ASSERT_TRUE(modem.WaitForCommands(4, kCommandsRead));
  EXPECT_EQ(modem.CommandTexts().back(), kHangUp);
}

TEST_F(PagingTest, ChatteringModemWithoutOKIsNotDialled) {
  modem.Script("ATZ", {EchoThenChatter()});
  CUPSActionPaging action(services, 0, 0, Pagers({"555"}), FastTimes());
  auto start = Clock::now();
  EXPECT_EQ(action.SendPage(0), pageNotSent);
  EXPECT_LT(Clock::now() - start, kWellWithinTheChatter);
  EXPECT_TRUE(modem.Dials().empty());
}

}  // namespace
}  // namespace paging_test
