// The history logs' line and field parsing over arbitrary bytes, from the
// split of one line to the walks over a ring of files: the fields, the
// stamp checks, the search, the count, a log page and a column query. The
// count and the page, which pass over plain records through the files'
// index, must give exactly what a walk that reads every record gives.
//
// Input: byte 0 repeats each line (1 to 4 times: runs of equal stamps),
// byte 1 picks the bounds, bytes 2 to 5 the page,
// byte 6 where the second file of the ring begins; the rest are the lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <list>
#include <filesystem>
#include <string>
#include <vector>

#include "DBDateTime.h"
#include "DeviceHistory.h"
#include "FileTool.h"
#include "LogPage.h"
#include "unit/logs/LogReading.h"

namespace {

// The scratch directory goes when the run ends.
std::string g_scratch;
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

const std::string& Dir() {
  static const std::string dir = [] {
    // Memory-backed when possible: every run writes a file.
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          "/quellor-loglines-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    g_scratch = made;
    std::atexit(RemoveScratch);
    return std::string(made);
  }();
  return dir;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The fields of a line as the log's readers must see them.
void CheckFields(const std::string& line) {
  std::list<std::string> fields;
  const int count = CFileTool::ParseFields(line.c_str(), fields, ",\n");
  if (count != static_cast<int>(fields.size())) std::abort();
  std::size_t chars = 0;
  for (const std::string& field : fields) {
    if (field.find_first_of(",\n") != std::string::npos) std::abort();
    chars += field.size();
  }
  if (chars > line.size()) std::abort();
  const std::string_view stamp = CFileTool::StampField(line);
  const bool valid = DBDateTime::IsValidText(stamp.data(), stamp.size());
  const bool hasNul = stamp.find('\0') != std::string_view::npos;
  DBDateTime date("");
  const bool taken = date.Init(std::string(stamp).c_str());
  // A stamp is valid exactly when the date class takes it, whole.
  if (!hasNul && valid != taken) std::abort();
  if (valid && (hasNul || date.Text() != stamp)) std::abort();
  if (count > 0) weblog::RecordCells(fields);
}

using logtest::CountByReading;

std::string Row(const std::list<std::string>& fields) {
  std::string row;
  for (const std::string& field : fields) row += field + '|';
  return row;
}

// The page as a walk over every record gives it.
std::vector<std::string> PageByReading(CDeviceHistory& log, const DBDateTime& begin,
                                       const DBDateTime& end, int first, int perPage, int last) {
  std::vector<std::string> rows;
  const long long pageEnd = static_cast<long long>(first) + perPage;
  Cursor c = log.FindFirst(begin.c_str(), end.c_str());
  long long n = 1;
  std::list<std::string> fields;
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = log.GetReadFileTool(c);
    if (reader == nullptr) continue;
    while (reader->GetFields(c, fields, ",\n") > 0) {
      const std::string& text = fields.front();
      if (text.empty() || !DBDateTime::IsValidText(text.data(), text.size())) break;
      const DBDateTime stamp(text.c_str());
      if (stamp < begin || stamp > end) break;
      if (first <= n && n <= last) rows.push_back(Row(fields));
      if (n + 2 > pageEnd) return rows;
      ++n;
    }
  }
  return rows;
}

// Bounds: whole days, exact stamps, a stamp taken from the lines, or none.
void PickBounds(std::uint8_t choice, const std::vector<std::string>& lines, DBDateTime& from,
                DBDateTime& to) {
  static const char* const kBounds[] = {"",
                                        "2025/01/01",
                                        "2025/01/02",
                                        "2025/01/01 12:00:00",
                                        "2025/01/01 12:00:01",
                                        "2025/06/30 23:59:59",
                                        "2025/12/31"};
  const std::size_t kinds = sizeof kBounds / sizeof kBounds[0];
  auto pick = [&](unsigned which, DBDateTime& bound) {
    if (which < kinds) {
      bound = DBDateTime(kBounds[which]);
      return;
    }
    // A record's own stamp, when it has one.
    if (!lines.empty()) {
      const std::string_view stamp = CFileTool::StampField(lines[which % lines.size()]);
      bound = DBDateTime(std::string(stamp).c_str());
    }
  };
  pick(choice & 0x0f, from);
  pick(choice >> 4, to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7 || size > 1024) return 0;
  const int repeat = 1 + data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data) + 7, size - 7);

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));   // an unterminated tail
      break;
    }
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  for (const std::string& line : lines) CheckFields(line);

  // Two files of a ring, the second (the newer) from the line chosen on.
  const std::size_t split = lines.empty() ? 0 : data[6] % (lines.size() + 1);
  std::string older, newer;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& file = i < split ? older : newer;
    const bool terminated = !lines[i].empty() && lines[i].back() == '\n';
    for (int r = 0; r < (terminated ? repeat : 1); ++r) file += lines[i];
  }
  const std::string& dir = Dir();
  WriteFile(dir + "/Fuzz000.txt", older);
  WriteFile(dir + "/Fuzz001.txt", newer);

  DBDateTime from(""), to("");
  PickBounds(data[1], lines, from, to);
  const int first = static_cast<int>(data[2] | data[3] << 8) - 16;
  const int perPage = static_cast<int>(data[4]) - 8;
  const int last = data[5] == 0xff ? -1 : static_cast<int>(data[5]) * 40;

  // A ring of two files with a size limit no file here reaches, kept from
  // run to run; its files are opened and indexed afresh each time.
  static CDeviceHistory log(dir.c_str(), "Fuzz", 2, 0, 2);
  log.CloseFileTools();
  // The count builds the files' index; the page then walks with it built.
  if (log.GetRecordCount(from, to) != CountByReading(log, from, to)) std::abort();
  std::vector<std::string> rows;
  weblog::WalkLogPage(log, from, to, first, perPage, last,
                      [&](const std::list<std::string>& fields) { rows.push_back(Row(fields)); });
  if (rows != PageByReading(log, from, to, first, perPage, last)) std::abort();
  std::string out;
  log.Query(data[4] % 4, from.c_str(), to.c_str(), out);
  return 0;
}
