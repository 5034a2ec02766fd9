// The provided operations of the abstract link, over a link whose
// non-blocking read follows a script.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "AbstractCommunications.h"
#include "Identifiers.h"

namespace {

using hbt::UINT;
using Clock = std::chrono::steady_clock;

// The largest UINT. The scripted Read returns it to signal failure, and the timed Read and
// ClearInput must not count it as bytes.
const UINT kFailure = 0xFFFFFFFFu;

// Each non-blocking Read takes the next step of the script: a number of
// bytes that are waiting (handed out up to the requested count, the rest
// stays for the next read), a failure, or an exception.
class ScriptedLink : public hbt::CAbstractCommunicationsObject {
 public:
  // A step with throws set is never removed, so every read that reaches it throws.
  struct Step {
    UINT waiting;
    bool fail = false;
    bool throws = false;
  };

  ScriptedLink() = default;
  explicit ScriptedLink(std::deque<Step> script) : m_script(std::move(script)) {}

  bool IsOpen() const override { return true; }
  bool HasInput() const override { return true; }
  void Open() override {}
  void Close() override {}
  using hbt::CAbstractCommunicationsObject::Read;
  // The count and time are logged before the script is consulted, so failing, throwing and empty
  // reads all show up in requested and readTimes. With 25 bytes waiting and 10 requested, 10 are
  // handed out and 15 stay for the next read.
  UINT Read(void* buffer, UINT count) override {
    requested.push_back(count);
    readTimes.push_back(Clock::now());
    // An exhausted or empty script acts as a silent line: each read returns 0 bytes.
    if (m_script.empty()) return 0;
    Step& step = m_script.front();
    if (step.throws) Throw(hbt::ceInvalidHandle);
    if (step.fail) {
      m_script.pop_front();
      return kFailure;
    }
    const UINT given = std::min(count, step.waiting);
    std::fill_n(static_cast<unsigned char*>(buffer), given, 'x');
    step.waiting -= given;
    if (step.waiting == 0) m_script.pop_front();
    return given;
  }
  UINT Write(const void*, UINT count) override { return count; }

  std::vector<UINT> requested;
  std::vector<Clock::time_point> readTimes;

 private:
  std::deque<Step> m_script;
};

using Script = std::deque<ScriptedLink::Step>;

// duration_cast truncates toward zero, so 19.9 ms counts as 19. The lower bounds below are
// minimums that allow for this.
long MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

TEST(AbstractLinkThrow, CarriesTheCodeAndTheLink) {
  ScriptedLink link;
  try {
    link.Throw(hbt::ceInvalidHandle);
    FAIL() << "Throw returned";
  } catch (hbt::CExceptionObject* caught) {
    std::unique_ptr<hbt::CExceptionObject> owned(caught);
    auto* comms = dynamic_cast<hbt::CCommunicationsExceptionObject*>(caught);
    ASSERT_NE(comms, nullptr);
    EXPECT_EQ(comms->GetDevice(), &link);
    EXPECT_EQ(static_cast<hbt::DWORD>(comms->GetIdentifier()), 2u);
  }
}

// Each pass asks only for the space left: 10, then 6 after 4 bytes, then 3 after 3 more. The empty
// third pass ends the read, which returns 4 + 3 = 7.
TEST(AbstractLinkTimedRead, ChunksWithinThePeriodAreJoined) {
  ScriptedLink link(Script{{4}, {3}});
  char buffer[10];
  EXPECT_EQ(link.Read(buffer, sizeof(buffer), 50), 7u);
  // Three passes: 4 bytes, 3 bytes, then the empty one that ends it.
  EXPECT_EQ(link.requested, (std::vector<UINT>{10, 6, 3}));
}

// One pass fills all 10 bytes, and 15 are left unread. The test reads "must not happen" as
// finishing under 900 ms, below the 1000 ms period.
TEST(AbstractLinkTimedRead, FullBufferReturnsWithoutThePerPassWait) {
  ScriptedLink link(Script{{25}});
  char buffer[10];
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(buffer, sizeof(buffer), 1000), 10u);
  EXPECT_EQ(link.requested.size(), 1u);
  // 100 ms before the pass; the 1000 ms after it must not happen.
  EXPECT_LT(MillisecondsBetween(start, Clock::now()), 900);
}

// With a 200 ms period, a tenth (20 ms) passes before the single pass and the whole period after
// it: 20 + 200 = 220 ms. The 215 bound leaves some slack.
TEST(AbstractLinkTimedRead, SilentLineCostsATenthPlusOnePeriod) {
  ScriptedLink link;
  char buffer[10];
  const auto start = Clock::now();
  EXPECT_EQ(link.Read(buffer, sizeof(buffer), 200), 0u);
  const long elapsed = MillisecondsBetween(start, Clock::now());
  EXPECT_GE(elapsed, 215);
  EXPECT_LT(elapsed, 2000);
  ASSERT_EQ(link.readTimes.size(), 1u);
  EXPECT_GE(MillisecondsBetween(start, link.readTimes[0]), 20);
}

// A tenth of 5 ms is under a millisecond. The test allows up to 100 ms before the first pass.
TEST(AbstractLinkTimedRead, ShortPeriodWaitsNothingBeforeTheFirstPass) {
  ScriptedLink link;
  char buffer[4];
  const auto start = Clock::now();
  link.Read(buffer, sizeof(buffer), 5);
  ASSERT_EQ(link.readTimes.size(), 1u);
  EXPECT_LT(MillisecondsBetween(start, link.readTimes[0]), 100);
}

// After 4 bytes comes the failing step. It ends the read with 4, and the third step is never asked
// for.
TEST(AbstractLinkTimedRead, FailureEndsTheReadWithoutCountingIt) {
  ScriptedLink link(Script{{4}, {0, true}, {3}});
  char buffer[10];
  EXPECT_EQ(link.Read(buffer, sizeof(buffer), 10), 4u);
  EXPECT_EQ(link.requested.size(), 2u);
}

// The 2 bytes already read are lost. The caught exception still names the link and its original
// code.
TEST(AbstractLinkTimedRead, LinkExceptionPassesThroughUnchanged) {
  ScriptedLink link(Script{{2}, {0, false, true}});
  char buffer[10];
  try {
    link.Read(buffer, sizeof(buffer), 10);
    FAIL() << "no exception";
  } catch (hbt::CCommunicationsExceptionObject* caught) {
    std::unique_ptr<hbt::CCommunicationsExceptionObject> owned(caught);
    EXPECT_EQ(caught->GetDevice(), &link);
    EXPECT_EQ(caught->GetIdentifier(), hbt::ceInvalidHandle);
  }
}

// The 250 bytes come out as 100, 100 and 50, and a fourth, empty read ends the drain. That read
// also asks for 100. The first read waits at least the given 30 ms.
TEST(AbstractLinkClearInput, DrainsInChunksOfAHundred) {
  ScriptedLink link(Script{{250}});
  const auto start = Clock::now();
  link.ClearInput(30);
  EXPECT_EQ(link.requested, (std::vector<UINT>{100, 100, 100, 100}));
  ASSERT_FALSE(link.readTimes.empty());
  EXPECT_GE(MillisecondsBetween(start, link.readTimes[0]), 30);
}

// The waiting bytes never run out, so the drain gives up at 64 KiB. 65536 / 100 = 655 full reads,
// plus one: 656 requests.
TEST(AbstractLinkClearInput, GivesUpOnALineThatNeverFallsSilent) {
  ScriptedLink link(Script{{0xFFFFFFu}});
  link.ClearInput(0);
  EXPECT_EQ(link.requested.size(), 64u * 1024u / 100u + 1u);
}

// The failure in the second read stops the drain, and the last 100 bytes are never asked for.
TEST(AbstractLinkClearInput, StopsAtAFailure) {
  ScriptedLink link(Script{{100}, {0, true}, {100}});
  link.ClearInput(0);
  EXPECT_EQ(link.requested.size(), 2u);
}

TEST(AbstractLinkClearInput, LinkExceptionPassesThrough) {
  ScriptedLink link(Script{{0, false, true}});
  try {
    link.ClearInput(0);
    FAIL() << "no exception";
  } catch (hbt::CCommunicationsExceptionObject* caught) {
    std::unique_ptr<hbt::CCommunicationsExceptionObject> owned(caught);
    EXPECT_EQ(caught->GetIdentifier(), hbt::ceInvalidHandle);
  }
}

}  // namespace
