// The set-up notices and errors that the Status page shows: a notice goes
// when the check that made it no longer finds its cause, and an error that
// comes again is one entry with its count. The lists live for the process,
// so each test uses texts of its own.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AdminNotice.h"
#include "MessageHost.h"
#include "ServiceCodes.h"
#include "support/CountOf.h"
#include "support/TraceCapture.h"

namespace {

using quellor::test::CountOf;
using quellor::test::TraceCapture;

bool Shown(const std::string& text) {
  const std::vector<std::string> notices = AdminNotices();
  return std::find(notices.begin(), notices.end(), text) != notices.end();
}

TEST(AdminNotices, ACheckWithdrawsWhatItNoLongerFinds) {
  TraceCapture trace("", hbt::levelWarn);
  ReportAdminNotice("lasting: reported outside any check\n");
  {
    CAdminNoticeCheck check("test check");
    ReportAdminNotice("check: cause one\n");
    ReportAdminNotice("check: cause two\n");
  }
  ASSERT_TRUE(Shown("check: cause one"));
  {
    CAdminNoticeCheck check("test check");
    ReportAdminNotice("check: cause two\n");
  }
  EXPECT_FALSE(Shown("check: cause one"));
  EXPECT_TRUE(Shown("check: cause two"));
  EXPECT_TRUE(Shown("lasting: reported outside any check"));
  { CAdminNoticeCheck other("another check"); }
  EXPECT_TRUE(Shown("check: cause two"));
  const std::string traced = trace.Text();
  EXPECT_EQ(CountOf(traced, "Warning: check: cause two"), 1) << traced;
  EXPECT_EQ(CountOf(traced, "Set-up notice withdrawn, its cause has gone: check: cause one"), 1)
      << traced;
}

// A check cut short has not looked again at what it reported before.
TEST(AdminNotices, ACheckEndedByAnExceptionWithdrawsNothing) {
  { CAdminNoticeCheck check("throwing check"); ReportAdminNotice("throwing: cause\n"); }
  try {
    CAdminNoticeCheck check("throwing check");
    throw std::runtime_error("settings unreadable");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(Shown("throwing: cause"));
}

// A notice that names a line is the same notice when the line moves: its
// text follows, and it is not reported a second time.
TEST(AdminNotices, ANoticeWithAnIdentityKeepsItAsItsTextChanges) {
  TraceCapture trace("", hbt::levelWarn);
  {
    CAdminNoticeCheck check("line check");
    ReportAdminNotice("line 4: [Moved] is written again\n", "moved #2");
  }
  {
    CAdminNoticeCheck check("line check");
    ReportAdminNotice("line 6: [Moved] is written again\n", "moved #2");
  }
  EXPECT_FALSE(Shown("line 4: [Moved] is written again"));
  EXPECT_TRUE(Shown("line 6: [Moved] is written again"));
  EXPECT_EQ(CountOf(trace.Text(), "[Moved] is written again"), 1) << trace.Text();
}

TEST(AdminErrors, AnErrorThatComesAgainIsOneEntryCountedAndMadeTheLatest) {
  const auto entry = [](const std::string& text) -> const SAdminError* {
    for (const SAdminError& error : AdminErrors()) {
      if (error.text.find(text) != std::string::npos) return &error;
    }
    return nullptr;
  };
  MessageHost host;
  CQLRException first(qlr::kStartupFailed, 1, "first failure of this test");
  CQLRException second(qlr::kStartupFailed, 1, "second failure of this test");
  ReportAdminError(first);
  ReportAdminError(second);
  ReportAdminError(first);
  ASSERT_NE(entry("first failure of this test"), nullptr);
  EXPECT_EQ(entry("first failure of this test")->count, 2u);
  EXPECT_NE(entry("first failure of this test")->last, 0);
  EXPECT_EQ(entry("second failure of this test")->count, 1u);
  EXPECT_NE(AdminErrors().back().text.find("first failure of this test"), std::string::npos);
}

}  // namespace
