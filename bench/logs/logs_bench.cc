// Times the history logs on a year of data-log records: one record a
// minute, 20 logged variables of which eight are three-phase (about 525,000
// lines, 124 MB), laid out once as one file without size limit and once as
// a ring of 10 files of 13 MB.
//
//   logs_bench [--benchmark_filter=...]      (QUELLOR_BENCH_DIR: scratch dir)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>

#include "DeviceHistory.h"
#include "LogPage.h"

namespace fs = std::filesystem;

namespace {

// One record a minute for 365 days gives 525,600 records; the page benchmarks number records from
// 1, so the year's last record is number 525,600.
constexpr int kMinutesInYear = 365 * 24 * 60;
constexpr unsigned kRingMB = 130;  // the whole year fits the ring
constexpr unsigned kRingFiles = 10;
// 130 MB over 10 files gives 13,000,000 bytes per file; Generate starts a new file only once the
// current one has passed this, so each ring file ends slightly over it.
constexpr std::uint64_t kRingFileLimit = kRingMB * 1000000ull / kRingFiles;

// How a log lies on disk: a sizeMB of 0 means Generate never starts a second file, and the same
// values are handed to CDeviceHistory when the log is opened.
struct Layout {
  const char* name;
  const char* prefix;
  unsigned sizeMB;
  unsigned files;
};
constexpr Layout kOneFile{"one_file", "One", 0, 1};
constexpr Layout kRing{"ring", "Ring", kRingMB, kRingFiles};

// Scratch root, unique per process; g_yearDir holds both layouts side by side under their
// different prefixes, and g_dayDir holds one day in the single-file layout.
std::string g_root;
std::string g_yearDir;
std::string g_dayDir;
// Byte size of the year's records, the same for both layouts since they get identical lines; used
// as the per-iteration byte count of the year-wide benchmarks.
std::uint64_t g_yearBytes = 0;

// Formats a time as UTC "YYYY/MM/DD HH:MM:SS", the stamp each record begins with and the value
// LogPageOfYear compares a page's first field against.
std::string Stamp(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// Midnight UTC on 1 January 2025; every generated record and every expected stamp is a whole
// number of minutes after this.
std::time_t YearStart() {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mday = 1;
  return timegm(&tm);
}

// One record as the service writes it: stamp, then each variable's value.
std::string Record(std::time_t t, int minute) {
  std::string line = Stamp(t);
  for (int v = 0; v < 20; ++v) {
    // Values cycle through 200..249; for minute 0, variable 0 gets 200 and variable 1 gets 213.
    int base = 200 + (minute * 7 + v * 13) % 50;
    char value[64];
    // The first eight variables are written as three values (base, base+1, base-1), e.g.
    // ",{{200}{201}{199}}"; the other twelve as one, e.g. ",{213}".
    if (v < 8)
      std::snprintf(value, sizeof value, ",{{%d}{%d}{%d}}", base, base + 1, base - 1);
    else
      std::snprintf(value, sizeof value, ",{%d}", base);
    line += value;
  }
  line += '\n';
  return line;
}

std::string FileName(const std::string& dir, const char* prefix, unsigned index) {
  char name[64];
  // The index is zero-padded to three digits, e.g. "/Ring007.txt"; the prefix keeps the two
  // layouts apart within one directory.
  std::snprintf(name, sizeof name, "/%s%03u.txt", prefix, index);
  return dir + name;
}

// Writes the records of `minutes` minutes from `start`, as the log's own
// writer would have placed them.
std::uint64_t Generate(const std::string& dir, const Layout& layout, std::time_t start,
                       int minutes) {
  fs::create_directories(dir);
  std::uint64_t total = 0;
  // The index only grows, so the ring is written without wrapping and depends on the year fitting
  // into its files.
  unsigned index = 0;
  std::uint64_t inFile = 0;
  std::ofstream out(FileName(dir, layout.prefix, index), std::ios::binary | std::ios::trunc);
  std::string chunk;
  for (int m = 0; m < minutes; ++m) {
    // Checked before each record, so a file is left only after it has exceeded the limit; the
    // buffered chunk must be written before closing, or its lines would land in the next file.
    if (layout.sizeMB != 0 && inFile > kRingFileLimit) {
      out << chunk;
      chunk.clear();
      out.close();
      out.open(FileName(dir, layout.prefix, ++index), std::ios::binary | std::ios::trunc);
      inFile = 0;
    }
    std::string line = Record(start + m * 60, m);
    chunk += line;
    inFile += line.size();
    total += line.size();
    // Lines are gathered and written in pieces of about 1 MiB rather than one stream write per
    // record.
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
  return total;
}

void CopyDir(const std::string& from, const std::string& to) {
  // The destination is emptied first, so each copy starts from the generated year, whatever an
  // earlier run appended or purged there.
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
}

// The dir parameter lets the writing benchmarks open a private copy instead of the shared year.
std::unique_ptr<CDeviceHistory> OpenYear(const Layout& layout, const std::string& dir = g_yearDir) {
  return std::make_unique<CDeviceHistory>(dir.c_str(), layout.prefix, layout.sizeMB, 0,
                                          layout.files);
}

// Days and labels share the index 0..2: a day near the start, the middle and the end of the year.
const char* Day(int which) {
  static const char* days[] = {"2025/01/02", "2025/07/02", "2025/12/30"};
  return days[which];
}
const char* Where(int which) {
  static const char* names[] = {"start", "middle", "end"};
  return names[which];
}

void FindFirstDay(benchmark::State& state, const Layout* layout, int which) {
  // Opened once, outside the timed loop, so later iterations run with whatever state the object
  // keeps between calls.
  auto log = OpenYear(*layout);
  for (auto _ : state) {
    // The same date as both bounds selects that single day.
    Cursor c = log->FindFirst(Day(which), Day(which));
    if (!c.IsValid()) state.SkipWithError("day not found");
    benchmark::DoNotOptimize(c);
  }
}

void QueryDay(benchmark::State& state, const Layout* layout, int which) {
  auto log = OpenYear(*layout);
  std::string out;
  for (auto _ : state) {
    if (log->Query(7, Day(which), Day(which), out) != 0) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(out);
  }
  // Size of the last iteration's result, reported next to the timing.
  state.counters["bytes_out"] = static_cast<double>(out.size());
}

void CountDay(benchmark::State& state, const Layout* layout, int which) {
  auto log = OpenYear(*layout);
  int count = 0;
  for (auto _ : state) {
    count = log->GetRecordCount(DBDateTime(Day(which)), DBDateTime(Day(which)));
    benchmark::DoNotOptimize(count);
  }
  // 1440 is 24 × 60, one record per minute of the day; checked once, after timing.
  if (count != 1440) state.SkipWithError("wrong count");
}

// The log page's walk as it was, reading every record before the page
// (kept to show what the index saves): from the range's first record,
// counting records up to the page, writing its rows.
int LogPage(CDatabase& log, const char* begin, const char* end, int first, int perPage) {
  Cursor c = log.FindFirst(begin, end);
  DBDateTime b(begin), e(end);
  // n is the 1-based number of the record being read. With first 1421 and perPage 20, rows are
  // added from n 1421, and at n 1440 the test 1442 > 1441 returns, so records 1421..1440 give the
  // page.
  int n = 1;
  int rows = 0;
  std::list<std::string> fields;
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = log.GetReadFileTool(c);
    if (reader == nullptr) continue;
    for (;;) {
      if (reader->GetFields(c, fields, ",\n") == 0) break;
      DBDateTime stamp(fields.front().c_str());
      // A record with a missing stamp or one outside the range ends this file's reading, and the
      // walk moves on to the next file.
      if (stamp.IsEmpty() || stamp < b || stamp > e) break;
      // rows counts fields, not records: each record splits into the stamp plus 20 values, 21
      // fields, so a full page is 20 × 21.
      if (n >= first) rows += static_cast<int>(fields.size());
      if (n + 2 > first + perPage) return rows;
      ++n;
    }
  }
  return rows;
}

void LogPageEndOfDay(benchmark::State& state, const Layout* layout) {
  auto log = OpenYear(*layout);
  int rows = 0;
  for (auto _ : state) {
    // The last day has 1440 records, so a page starting at 1421 is its last 20.
    rows = LogPage(*log, "2025/12/31", "2025/12/31", 1421, 20);
    benchmark::DoNotOptimize(rows);
  }
  if (rows != 20 * 21) state.SkipWithError("wrong page");
}

void LogPageEndOfYear(benchmark::State& state, const Layout* layout) {
  auto log = OpenYear(*layout);
  int rows = 0;
  for (auto _ : state) {
    // Starting at 525,581 the page is the year's last 20 records, and every record before them is
    // read on the way.
    rows = LogPage(*log, "2025/01/01", "2025/12/31", kMinutesInYear - 19, 20);
    benchmark::DoNotOptimize(rows);
  }
  if (rows != 20 * 21) state.SkipWithError("wrong page");
  // Counts the whole year per iteration, since this walk reads all of it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_yearBytes));
}

// A page of 20 records of the whole year, as the data-log page asks for it
// (the record count known), at the year's start, middle or end.
void LogPageOfYear(benchmark::State& state, const Layout* layout, int which) {
  auto log = OpenYear(*layout);
  // First record numbers of the pages: 1, then 262,791 so that 262,791..262,810 spans the midpoint
  // 262,800, then 525,581 for the last 20.
  const int firsts[] = {1, kMinutesInYear / 2 - 9, kMinutesInYear - 19};
  const int first = firsts[which];
  const DBDateTime begin("2025/01/01"), end("2025/12/31");
  int rows = 0;
  std::list<std::string> firstRow;
  for (auto _ : state) {
    rows = 0;
    // The year's record count is passed in as already known; the callback keeps only the first
    // row's fields.
    weblog::WalkLogPage(*log, begin, end, first, 20, kMinutesInYear,
                        [&](const std::list<std::string>& fields) {
                          if (rows++ == 0) firstRow = fields;
                        });
    benchmark::DoNotOptimize(rows);
  }
  // Record number first is minute first - 1, so its stamp is YearStart plus (first - 1) × 60 s;
  // for first 1 that is "2025/01/01 00:00:00".
  if (rows != 20 || firstRow.front() != Stamp(YearStart() + (first - 1) * 60))
    state.SkipWithError("wrong page");
}

// The same with a log object made afresh each time: the index of every
// file is built from nothing, as on the first page after the daemon starts.
void LogPageOfYearCold(benchmark::State& state, const Layout* layout) {
  const DBDateTime begin("2025/01/01"), end("2025/12/31");
  int rows = 0;
  for (auto _ : state) {
    // Constructed inside the timed loop, so each iteration includes opening the log.
    auto log = OpenYear(*layout);
    rows = 0;
    weblog::WalkLogPage(*log, begin, end, kMinutesInYear - 19, 20, kMinutesInYear,
                        [&](const std::list<std::string>&) { ++rows; });
    benchmark::DoNotOptimize(rows);
  }
  if (rows != 20) state.SkipWithError("wrong page");
  // The whole year per iteration, the same base as the other year-wide runs, so their rates
  // compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_yearBytes));
}

void CountYearCold(benchmark::State& state, const Layout* layout) {
  int count = 0;
  for (auto _ : state) {
    // As CountYear, but with the log object made afresh in each iteration.
    auto log = OpenYear(*layout);
    count = log->GetRecordCount(DBDateTime("2025/01/01"), DBDateTime("2025/12/31"));
    benchmark::DoNotOptimize(count);
  }
  if (count != kMinutesInYear) state.SkipWithError("wrong count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_yearBytes));
}

void CountYear(benchmark::State& state, const Layout* layout) {
  auto log = OpenYear(*layout);
  int count = 0;
  for (auto _ : state) {
    count = log->GetRecordCount(DBDateTime("2025/01/01"), DBDateTime("2025/12/31"));
    benchmark::DoNotOptimize(count);
  }
  if (count != kMinutesInYear) state.SkipWithError("wrong count");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_yearBytes));
}

std::list<std::string> Columns() {
  // Two leading names, then one per logged variable: 22 in all.
  std::list<std::string> columns{"Date", "Time"};
  for (int v = 0; v < 20; ++v) columns.push_back("Variable " + std::to_string(v));
  return columns;
}

// To a file in the scratch directory, and to /dev/null (the log's own
// share of the work, without the file system's).
void ExportYear(benchmark::State& state, const Layout* layout, bool toNull) {
  auto log = OpenYear(*layout);
  std::list<std::string> columns = Columns();
  // The /dev/null run keeps the log's reading and formatting but drops the cost of storing the
  // file.
  std::string file = toNull ? "/dev/null" : g_root + "/export-year.csv";
  for (auto _ : state) {
    if (!log->Export(file.c_str(), columns)) state.SkipWithError("export failed");
  }
  // Removed only after the loop; every iteration exports to the same path.
  if (!toNull) fs::remove(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_yearBytes));
}

void ExportDay(benchmark::State& state) {
  // The day's log, opened with the same values kOneFile holds.
  CDeviceHistory log(g_dayDir.c_str(), kOneFile.prefix, 0, 0, 1);
  std::list<std::string> columns = Columns();
  std::string file = g_root + "/export-day.csv";
  for (auto _ : state) {
    if (!log.Export(file.c_str(), columns)) state.SkipWithError("export failed");
  }
  fs::remove(file);
}

void Append(benchmark::State& state, const Layout* layout) {
  std::string dir = g_root + "/append-" + layout->name;
  // A private copy, so appended records never reach the shared year the other benchmarks read;
  // appends pile up across iterations.
  CopyDir(g_yearDir, dir);
  auto log = OpenYear(*layout, dir);
  std::list<std::string> fields;
  // Same shape as a generated record: eight three-value fields, then twelve single ones.
  for (int v = 0; v < 20; ++v) fields.push_back(v < 8 ? "{{230}{231}{229}}" : "{227}");
  for (auto _ : state) {
    if (!log->Append(fields)) state.SkipWithError("append failed");
  }
  // The log object is destroyed before its directory is deleted.
  log.reset();
  fs::remove_all(dir);
}

// Each timed append finds the newest file past its share and moves on,
// emptying the next file of the ring (13 MB).
void AppendWithRotation(benchmark::State& state) {
  std::string dir = g_root + "/rotate";
  CopyDir(g_yearDir, dir);
  auto log = OpenYear(kRing, dir);
  std::list<std::string> fields;
  for (int v = 0; v < 20; ++v) fields.push_back(v < 8 ? "{{230}{231}{229}}" : "{227}");
  std::string filler;
  // Stops once the filler exceeds the per-file limit, so appending it pushes the newest file past
  // its share however full it already was.
  for (int m = 0; filler.size() <= kRingFileLimit; ++m) filler += Record(YearStart() + m * 60, m);
  for (auto _ : state) {
    // Padding the newest file is untimed; only the Append after it is measured.
    state.PauseTiming();
    std::string newest = log->FindNewestFile().GetFileName();
    std::ofstream(newest, std::ios::binary | std::ios::app) << filler;
    state.ResumeTiming();
    if (!log->Append(fields)) state.SkipWithError("append failed");
  }
  log.reset();
  fs::remove_all(dir);
}

void PurgeOldestMonth(benchmark::State& state, const Layout* layout) {
  std::string dir = g_root + "/purge-" + layout->name;
  for (auto _ : state) {
    // Each iteration copies both layouts of the year afresh, untimed, so every purge starts with
    // January present.
    state.PauseTiming();
    CopyDir(g_yearDir, dir);
    auto log = OpenYear(*layout, dir);
    state.ResumeTiming();
    if (!log->PurgeBefore(DBDateTime("2025/02/01"))) state.SkipWithError("purge failed");
    state.PauseTiming();
    // The check that January is gone, and closing the log, are also left out of the timing.
    if (log->GetRecordCount(DBDateTime("2025/01/01"), DBDateTime("2025/01/31")) != 0)
      state.SkipWithError("January still there");
    log.reset();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}

void Register() {
  // Each benchmark in this loop is registered once per layout, under names such as
  // "Count_day/ring/middle".
  for (const Layout* layout : {&kOneFile, &kRing}) {
    std::string n = layout->name;
    for (int which = 0; which < 3; ++which) {
      std::string day = Where(which);
      benchmark::RegisterBenchmark(("FindFirst_day/" + n + "/" + day).c_str(), FindFirstDay, layout, which)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("Query_day/" + n + "/" + day).c_str(), QueryDay, layout, which)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("Count_day/" + n + "/" + day).c_str(), CountDay, layout, which)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("LogPage_last_of_day/" + n).c_str(), LogPageEndOfDay, layout)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("LogPage_last_of_year_by_reading/" + n).c_str(), LogPageEndOfYear, layout)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Count_year/" + n).c_str(), CountYear, layout)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Count_year_index_cold/" + n).c_str(), CountYearCold, layout)
        ->Unit(benchmark::kMillisecond);
    for (int which = 0; which < 3; ++which) {
      benchmark::RegisterBenchmark(("LogPage_of_year/" + n + "/" + Where(which)).c_str(),
                                   LogPageOfYear, layout, which)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("LogPage_of_year_index_cold/" + n + "/end").c_str(),
                                 LogPageOfYearCold, layout)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Export_year/" + n).c_str(), ExportYear, layout, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Export_year_to_dev_null/" + n).c_str(), ExportYear, layout, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Append/" + n).c_str(), Append, layout)
        ->Unit(benchmark::kMicrosecond);
    // Fixed at three iterations, since each one recopies the whole year.
    benchmark::RegisterBenchmark(("Purge_oldest_month/" + n).c_str(), PurgeOldestMonth, layout)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::RegisterBenchmark("Export_day/one_file", ExportDay)->Unit(benchmark::kMicrosecond);
  // Fixed at 20 iterations; each adds about 13 MB of filler to the ring copy.
  benchmark::RegisterBenchmark("Append_with_rotation/ring", AppendWithRotation)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(20);
}

}  // namespace

int main(int argc, char** argv) {
  // With TZ set to UTC, local-time conversions in this process agree with the gmtime-based record
  // stamps.
  setenv("TZ", "UTC", 1);
  tzset();
  const char* base = std::getenv("QUELLOR_BENCH_DIR");
  // The process id in the name keeps concurrent runs out of each other's directories.
  g_root = (base ? std::string(base) : fs::temp_directory_path().string()) + "/quellor-logs-bench-" +
           std::to_string(getpid());
  g_yearDir = g_root + "/year";
  g_dayDir = g_root + "/day";
  // Data is generated before the benchmark flags are read, so it is built even when the filter
  // selects nothing; only the one-file pass sets g_yearBytes, as the ring holds the same lines.
  g_yearBytes = Generate(g_yearDir, kOneFile, YearStart(), kMinutesInYear);
  Generate(g_yearDir, kRing, YearStart(), kMinutesInYear);
  Generate(g_dayDir, kOneFile, YearStart(), 24 * 60);
  std::fprintf(stderr, "year log: %d records, %.1f MB, in %s\n", kMinutesInYear,
               static_cast<double>(g_yearBytes) / 1e6, g_yearDir.c_str());

  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the generated data and whatever the benchmarks left in the scratch root.
  fs::remove_all(g_root);
  return 0;
}
