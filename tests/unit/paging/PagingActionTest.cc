// The paging action's firing, pass by pass, against a simulated modem:
// the delay, retries while a pager is busy, the remove page only to the
// pagers that got the first, and the set-up from an event section.
#include <chrono>
#include <typeinfo>

#include "PagingFixture.h"
#include "UPSEvent.h"

namespace paging_test {
namespace {

// Nothing is dialled at 5000 while the alarm is still present, and clearing it at 6000 leaves the
// pager unpaged, with no remove page and no report.
TEST_F(PagingTest, NothingBeforeTheDelayNorWhenTheAlarmClearsBeforeIt) {
  CUPSActionPaging action(services, 1000, 10, Pagers({"555"}), FastTimes());
  action.DoAction(1000, true, "On Battery", nullptr);
  action.DoAction(5000, true, "On Battery", nullptr);
  action.DoAction(6000, false, "On Battery", nullptr);
  EXPECT_TRUE(modem.Device().Received().empty());
  EXPECT_EQ(action.GetPageState(0), pageNotSent);
  EXPECT_TRUE(reports.reports.empty());
}

// With the alarm first seen at 1000, the pass at 2999 dials nothing and the pass at 3000 pages.
// The pass at 4000 adds no dial, so exactly one dial is seen.
TEST_F(PagingTest, PagesOnceTheDelayHasPassedAndNotAgainWhileTheAlarmLasts) {
  CUPSActionPaging action(services, 1000, 2, Pagers({"555"}), FastTimes());
  action.DoAction(1000, true, "On Battery", nullptr);
  action.DoAction(2999, true, "On Battery", nullptr);
  EXPECT_TRUE(modem.Dials().empty());
  action.DoAction(3000, true, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageSent);
  EXPECT_TRUE(action.IsFired());
  action.DoAction(4000, true, "On Battery", nullptr);
  EXPECT_EQ(modem.Dials(), std::vector<std::string>{"ATDT555,911\r"});
}

TEST_F(PagingTest, BusyPagerIsRetriedOnLaterPassesThenBothGetTheRemovePage) {
  // 555's first two dials are answered BUSY and the third is only echoed, which counts as sent;
  // 666 keeps the default echo-only answer.
  modem.Script("ATDT555", {Reply::Result("BUSY"), Reply::Result("BUSY"), Reply::EchoOnly()});
  CUPSActionPaging action(services, 0, 0, Pagers({"555", "666"}), FastTimes());

  action.DoAction(100, true, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageBusy);
  EXPECT_EQ(action.GetPageState(1), pageSent);
  EXPECT_FALSE(action.IsFired()) << "a busy pager re-arms the action";

  action.DoAction(200, true, "On Battery", nullptr);  // 555 busy again; 666 left alone
  EXPECT_EQ(action.GetPageState(0), pageBusy);
  action.DoAction(300, true, "On Battery", nullptr);  // 555 gets through
  EXPECT_EQ(action.GetPageState(0), pageSent);
  EXPECT_TRUE(action.IsFired());
  action.DoAction(400, true, "On Battery", nullptr);  // nothing more while present

  action.DoAction(500, false, "On Battery", nullptr);
  // Six dialogues of reset, configure, dial and hang-up: three for 555, one for 666 and the two
  // remove pages. The modem may read them after DoAction returns, so the test waits for all 24
  // commands.
  ASSERT_TRUE(modem.WaitForCommands(6 * 4, kCommandsRead));
  EXPECT_EQ(modem.Dials(),
            (std::vector<std::string>{"ATDT555,911\r", "ATDT666,911\r", "ATDT555,911\r",
                                      "ATDT555,911\r", "ATDT555,0\r", "ATDT666,0\r"}));
  EXPECT_EQ(reports.reports.size(), 2u);  // the two busy pages
  EXPECT_EQ(action.GetPageState(0), pageSent);
  EXPECT_EQ(action.GetPageState(1), pageSent);
}

TEST_F(PagingTest, PagersLeftUnansweredAreRetriedWithTheBusyOnes) {
  // 555 meets a busy line; the modem ignores the reset before 666 the
  // first time.
  modem.Script("ATZ", {Reply::Result("OK"), Reply::Silence(), Reply::Result("OK")});
  modem.Script("ATDT555", {Reply::Result("BUSY"), Reply::EchoOnly()});
  CUPSActionPaging action(services, 0, 0, Pagers({"555", "666"}), FastTimes());

  // Pass one: 555 is reset and meets BUSY, while 666's reset gets silence, so it is not dialled
  // and stays unsent. Pass two: the third ATZ reply, OK, serves both resets, 555's second dial is
  // only echoed, and both pagers are sent.
  action.DoAction(100, true, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageBusy);
  EXPECT_EQ(action.GetPageState(1), pageNotSent);
  action.DoAction(200, true, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageSent);
  EXPECT_EQ(action.GetPageState(1), pageSent);
  EXPECT_EQ(modem.Dials(),
            (std::vector<std::string>{"ATDT555,911\r", "ATDT555,911\r", "ATDT666,911\r"}));
}

TEST_F(PagingTest, AlarmClearingWhileAPagerIsBusyPagesNobody) {
  modem.Script("ATDT555", {Reply::Result("BUSY")});
  CUPSActionPaging action(services, 0, 0, Pagers({"555", "666"}), FastTimes());
  action.DoAction(100, true, "On Battery", nullptr);
  // Clearing while 555 is still busy sends no remove page, not even to 666, which got the first;
  // only the two first dialogues, eight commands, ever reach the modem.
  action.DoAction(200, false, "On Battery", nullptr);
  ASSERT_TRUE(modem.WaitForCommands(8, kCommandsRead));
  EXPECT_EQ(modem.Dials(), (std::vector<std::string>{"ATDT555,911\r", "ATDT666,911\r"}));
  EXPECT_EQ(action.GetPageState(1), pageSent);
}

TEST_F(PagingTest, RemovePageGoesOnlyToPagersThatGotTheFirst) {
  // Pager 0 gets its page, 1 has no number, 2 is refused by the modem, 3
  // meets a modem that ignores the reset.
  modem.Script("ATZ", {Reply::Result("OK"), Reply::Result("OK"), Reply::Silence(),
                       Reply::Result("OK")});
  modem.Script("ATDT777", {Reply::Result("ERROR")});
  CUPSActionPaging action(services, 0, 0, Pagers({"555", "", "777", "888"}), FastTimes());

  action.DoAction(100, true, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageSent);
  EXPECT_EQ(action.GetPageState(1), pageNothingToSend);
  EXPECT_EQ(action.GetPageState(2), pageRefused);
  EXPECT_EQ(action.GetPageState(3), pageNotSent);
  // Index 4 was never given a number, so it has nothing to send, like the empty number at index 1.
  EXPECT_EQ(action.GetPageState(4), pageNothingToSend);
  // The action is fired even though pager 3's page is still unsent.
  EXPECT_TRUE(action.IsFired());

  // Only pager 0 gets the remove page, and its reset uses the fourth ATZ reply, OK.
  action.DoAction(200, false, "On Battery", nullptr);
  // Pagers 0 and 2 dialled, 3 reset only, then 0 again.
  ASSERT_TRUE(modem.WaitForCommands(4 + 4 + 1 + 4, kCommandsRead));
  EXPECT_EQ(modem.Dials(),
            (std::vector<std::string>{"ATDT555,911\r", "ATDT777,911\r", "ATDT555,0\r"}));
  EXPECT_EQ(reports.reports.size(), 1u);  // the refused page
}

TEST_F(PagingTest, EmptyPortIsReportedOncePerPagerAndNeverRetried) {
  CUPSActionPaging::Settings settings = Pagers({"555", "666"});
  settings.Port = "";
  CUPSActionPaging action(services, 0, 0, settings, FastTimes());
  action.DoAction(100, true, "On Battery", nullptr);
  action.DoAction(200, true, "On Battery", nullptr);
  action.DoAction(300, false, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageNothingToSend);
  EXPECT_EQ(action.GetPageState(1), pageNothingToSend);
  // One report per pager: the second pass and the clearing add none, so an empty port is not tried
  // again.
  EXPECT_EQ(reports.reports.size(), 2u);
}

TEST_F(PagingTest, PortThatFailsIsNotTriedAgain) {
  CUPSActionPaging::Settings settings = Pagers({"555"});
  // A path in the scratch directory that is never created, so the port cannot be opened.
  settings.Port = dir.File("gone");
  CUPSActionPaging action(services, 0, 0, settings, FastTimes());
  action.DoAction(100, true, "On Battery", nullptr);
  action.DoAction(200, true, "On Battery", nullptr);
  action.DoAction(300, false, "On Battery", nullptr);
  EXPECT_EQ(action.GetPageState(0), pageLinkFailed);
  // The later passes neither retry the page nor report it again.
  EXPECT_EQ(reports.reports.size(), 1u);
}

TEST_F(PagingTest, EventSetsUpPagingFromItsSection) {
  dir.Write("Quellor.ini",
            "[On Battery]\n"
            "Logging_Enabled=false\n"
            "Paging_Enabled=true\n"
            "Paging_Delay=0\n"
            "Paging_Port=" + modem.Path() + "\n"
            "Paging_MessageAdd=911\n"
            "Paging_MessageRemove=0;ATH\n"
            "Paging_PagerNumber0=555\n"
            "Paging_PagerNumber3=888\n");
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, dir.File("Quellor.ini").c_str(), "On Battery"));
  ASSERT_EQ(event.GetActions().size(), 1u);
  const CUPSAction& first = *event.GetActions()[0];
  // With logging off, paging is the section's only action, and its dynamic type must be exactly
  // CUPSActionPaging.
  ASSERT_EQ(typeid(first), typeid(CUPSActionPaging));
  const auto& paging = static_cast<const CUPSActionPaging&>(first);
  EXPECT_EQ(paging.GetSettings().Port, modem.Path());
  EXPECT_EQ(paging.GetSettings().MessageAdd, "911");
  // The ";ATH" after 0 is not dialable and is dropped, so the remove message cannot carry a modem
  // command.
  EXPECT_EQ(paging.GetSettings().MessageRemove, "0");
  EXPECT_EQ(paging.GetSettings().PagerNumbers[0], "555");
  EXPECT_EQ(paging.GetSettings().PagerNumbers[3], "888");
  // PagerNumber1, 2 and 4 are absent from the section, so those pagers have nothing to send.
  for (int index : {1, 2, 4}) EXPECT_EQ(paging.GetPageState(index), pageNothingToSend);
  EXPECT_NE(Trace().find("Setup: paging: On Battery\n"), std::string::npos);
}

TEST_F(PagingTest, PagingIsOffUnlessEnabledExactly) {
  dir.Write("Quellor.ini",
            "[On Battery]\nLogging_Enabled=false\nPaging_Enabled=True\n"
            "Paging_Port=" + modem.Path() + "\nPaging_PagerNumber0=555\n");
  CUPSEvent event(services);
  // "True" differs from "true" only in case, yet it leaves paging off, and Setup returns false for
  // this section.
  EXPECT_FALSE(event.Setup(1000, dir.File("Quellor.ini").c_str(), "On Battery"));
}

}  // namespace
}  // namespace paging_test
