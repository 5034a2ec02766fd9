// Range searches bisect the files; on logs in time order they must give
// exactly what reading every record of the ring gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DeviceHistory.h"
#include "LogTestUtil.h"

using logtest::At;
using logtest::FakeClock;
using logtest::Lines;
using logtest::Read;
using logtest::ScratchDir;
using logtest::ZoneGuard;

namespace {

// One line of a log file: its stamp, the text between its first and second commas, the file's
// path, and the byte offset where the line starts.
struct Record {
  std::string stamp;
  std::string value;
  std::string file;
  long pos;
};

// Compares only as many characters as the shorter string has, so a cut bound matches a whole
// period: "2024/01/03 10:00:00" against "2024/01/03" compares 10 characters and gives 0, so the
// record is in range whether that bound is the start or the end.
int ComparePrefix(const std::string& stamp, const std::string& bound) {
  return stamp.compare(0, std::min(stamp.size(), bound.size()), bound, 0,
                       std::min(stamp.size(), bound.size()));
}

class RangeEquivalence : public ::testing::TestWithParam<int> {};

TEST_P(RangeEquivalence, SearchCountAndQueryEqualAFullScan) {
  const int files = GetParam();
  ZoneGuard zone("UTC");
  FakeClock clock(At(2024, 1, 1, 0, 0, 0));
  ScratchDir dir;
  // The seed depends on the ring size, so each instantiation gets its own sequence, and that
  // sequence is the same on every run.
  std::mt19937 rng(977 + files);
  CDeviceHistory log(dir.path().c_str(), "Log", 1, 0, static_cast<unsigned>(files));
  int appended = 0;
  const int total = files == 1 ? 3000 : 6000;  // the ring wraps
  for (; appended < total; ++appended) {
    // The first field numbers the record, and the second pads it to 40 to 400 characters, so line
    // lengths vary.
    std::list<std::string> fields{"{" + std::to_string(appended) + "}",
                                  std::string(std::uniform_int_distribution<int>(40, 400)(rng), 'w')};
    ASSERT_TRUE(log.Append(fields));
    // Each step is at least one second, so under UTC every stamp is unique and later than the one
    // before.
    FakeClock::Advance(std::uniform_int_distribution<int>(1, 600)(rng));
  }

  // Reference: every record of every file, in time order.
  std::vector<Record> all;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Log%03d.txt", i);
    std::string path = dir.File(name);
    long pos = 0;
    for (const std::string& line : Lines(Read(path))) {
      std::string::size_type comma = line.find(',');
      std::string::size_type comma2 = line.find(',', comma + 1);
      // The stamp is the text before the first comma.
      all.push_back({line.substr(0, comma), line.substr(comma + 1, comma2 - comma - 1), path, pos});
      // The +1 counts the '\n' that Lines removed, so pos stays a byte offset into the file.
      pos += static_cast<long>(line.size()) + 1;
    }
  }
  // Since stamps are unique and rise with every append, sorting by stamp puts the records of the
  // whole ring back in the order they were written.
  std::stable_sort(all.begin(), all.end(),
                   [](const Record& a, const Record& b) { return a.stamp < b.stamp; });
  ASSERT_GT(all.size(), 1000u);

  // Stamp lengths that cut a bound to the second, the minute, the hour, the day and the month.
  const std::size_t cuts[] = {19, 16, 13, 10, 7};
  for (int trial = 0; trial < 400; ++trial) {
    int n = static_cast<int>(all.size());
    // The start can fall up to 20 records outside either end, so ranges before and after all the
    // records get tested too.
    int a = std::uniform_int_distribution<int>(-20, n + 20)(rng);
    int b = a + std::uniform_int_distribution<int>(0, 300)(rng);
    auto bound = [&](int i, std::size_t cut) {
      i = std::max(0, std::min(n - 1, i));
      std::string s = all[static_cast<std::size_t>(i)].stamp.substr(0, cut);
      return s;
    };
    // The start cut follows trial % 5 and the end cut follows (trial / 5) % 5, so the first 25
    // trials cover all 25 pairs of cuts.
    std::string from = bound(a, cuts[trial % 5]);
    std::string to = bound(b, cuts[(trial / 5) % 5]);
    if (a < 0) from = "2023/12/31";
    if (b >= n) to = "2099/12/31 23:59:59";
    // Keeps the start no later than the end by the same prefix rule that selects the reference
    // records.
    if (ComparePrefix(from, to) > 0) std::swap(from, to);

    std::vector<const Record*> inRange;
    for (const Record& r : all)
      if (ComparePrefix(r.stamp, from) >= 0 && ComparePrefix(r.stamp, to) <= 0) inRange.push_back(&r);

    // The cursor must be valid exactly when some record is in range, and then it must point at the
    // file and offset of the earliest such record.
    Cursor c = log.FindFirst(from.c_str(), to.c_str());
    ASSERT_EQ(c.IsValid(), !inRange.empty()) << from << " .. " << to;
    if (!inRange.empty()) {
      EXPECT_EQ(c.GetFileName(), inRange.front()->file) << from << " .. " << to;
      EXPECT_EQ(c.GetPos(), inRange.front()->pos) << from << " .. " << to;
    }
    EXPECT_EQ(log.GetRecordCount(DBDateTime(from.c_str()), DBDateTime(to.c_str())),
              static_cast<int>(inRange.size()))
        << from << " .. " << to;
    // The query text is expected to be the records in time order, each as {{stamp}value} inside
    // one pair of braces, for example {{{2024/01/01 00:00:00}{0}}}.
    std::string expected = "{";
    for (const Record* r : inRange) expected += "{{" + r->stamp + "}" + r->value + "}";
    expected += "}";
    std::string out;
    ASSERT_EQ(log.Query(1, from.c_str(), to.c_str(), out), 0) << from << " .. " << to;
    EXPECT_EQ(out, expected) << from << " .. " << to;
  }
}

// Rings of one, three and ten files.
INSTANTIATE_TEST_SUITE_P(Rings, RangeEquivalence, ::testing::Values(1, 3, 10));

}  // namespace
