#include "Database.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "HBT.h"
#include "LogFileOpen.h"

// Which file is newest.
//
// Taking the file whose first record is latest, as a plain reading of the
// ring suggests, pins the writer once a clock steps back or a file was begun
// under a wrong future date: the file just begun never becomes "newest", so
// every append finds the stale file full and empties the next one again.
// Instead each file is judged by its last record, and records stamped after
// the present are not trusted while any file has a record that is not: the
// file just written always carries the present stamp, so the writer keeps
// to it. When every file lies in the future (the clock was set back before
// anything new was written) the latest of them wins, and the next append
// makes its file the present one. Of equal stamps (rotations within one
// second) a file still below its share of the size limit wins over full
// ones, then the file that ends a run of equal files in ring order (9
// before 0 included), so the writer always moves on.

namespace {

constexpr int kMaxFileIndex = 1000;
constexpr long kRotationSlack = 256;

bool IsRingCount(unsigned count) { return count >= 1 && count <= CDatabase::kMaxRingFiles; }

// Fields must not break the record: a separator inside one would shift every
// later column, so it becomes a blank; a value that could not be formatted
// keeps its column as an empty brace group.
void AppendField(std::string& line, const std::string& field) {
  line += ',';
  if (field.empty()) {
    line += "{}";
    return;
  }
  std::size_t start = line.size();
  line += field;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == ',' || line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
}

// A record's stamp split into the date and time columns of an export.
bool WriteExportRecord(std::FILE* out, std::string_view line) {
  std::string_view stamp = CFileTool::StampField(line);
  if (stamp.size() != DBDateTime::kStampLength ||
      !DBDateTime::IsValidText(stamp.data(), stamp.size()))
    return true;  // not a record: a damaged line is left out
  return std::fwrite(line.data(), 1, DBDateTime::kDateLength, out) == DBDateTime::kDateLength &&
         std::fputc(',', out) != EOF &&
         std::fwrite(line.data() + DBDateTime::kDateLength + 1, 1,
                     line.size() - DBDateTime::kDateLength - 1,
                     out) == line.size() - DBDateTime::kDateLength - 1;
}

}  // namespace

CDatabase::CDatabase(const char* dbPath, const char* prefix, unsigned maxLogSizeMB,
                     unsigned maxDays, unsigned maxFiles)
    : m_Buffer{},
      m_strDbPath(dbPath ? dbPath : ""),
      m_strPrefix(prefix ? prefix : ""),
      m_uMaxLogSize(0),
      m_nNumFiles(IsRingCount(maxFiles) ? static_cast<int>(maxFiles) : 1),
      m_uMaxFiles(maxFiles),
      m_uMaxDays(0) {
  SetNamePrefix(prefix);
  if (!SetMaxLogSize(maxLogSizeMB)) SetMaxLogSize(0);
  SetMaxNumberOfDays(maxDays);
}

CDatabase::~CDatabase() = default;

std::string CDatabase::FileName(int index) const {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", index);
  return m_strDbPath + hbt::GetDirectorySeparator() + m_strPrefix + number + ".txt";
}

int CDatabase::FileIndex(const std::string& name) {
  static const char kExtension[] = ".txt";
  const std::size_t extension = sizeof kExtension - 1;
  if (name.size() < 7 || name.compare(name.size() - extension, extension, kExtension) != 0)
    return -1;
  int index = 0;
  for (std::size_t i = name.size() - extension - 3; i < name.size() - extension; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    index = index * 10 + (name[i] - '0');
  }
  return index;
}

std::uint64_t CDatabase::GetFileSizeLimit() const {
  if (m_uMaxLogSize == 0) return 0;
  return static_cast<std::uint64_t>(m_uMaxLogSize) * 1000000u /
         static_cast<std::uint64_t>(m_nNumFiles);
}

bool CDatabase::RemoveFilesFrom(int index) {
  int removed = 0;
  for (int i = index; i < kMaxFileIndex; ++i, ++removed) {
    if (std::remove(FileName(i).c_str()) != 0) break;
  }
  return removed > 0;
}

bool CDatabase::SetNamePrefix(const char* prefix) {
  std::string newPrefix = prefix ? prefix : "";
  if (newPrefix == m_strPrefix) return false;
  CloseFileTools();
  // Files that already carry the new prefix are an earlier log of that name
  // (the same UPS connected again): they are kept and continue.
  m_strPrefix = newPrefix;
  return true;
}

bool CDatabase::SetMaxLogSize(unsigned megabytes) {
  if (megabytes > static_cast<unsigned>(INT_MAX)) return false;
  m_uMaxLogSize = megabytes;
  m_nNumFiles = IsRingCount(m_uMaxFiles) ? static_cast<int>(m_uMaxFiles) : 1;
  CloseFileTools();
  // Only a configured, valid file count shortens the ring on disk.
  if (IsRingCount(m_uMaxFiles)) RemoveFilesFrom(m_nNumFiles);
  AllocFileTools();
  std::uint64_t limit = GetFileSizeLimit();
  if (limit == 0) return true;
  Cursor c = FindOldestFile();
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader == nullptr) continue;
    // A file written under this limit passes it by at most its last record
    // (the writer moves on only once a file is past its share); only a file
    // past it by more was written under a larger limit. The part of a
    // record that a cut write left does not count: the next append drops it.
    long long excess =
        static_cast<long long>(reader->GetCompleteSize()) - static_cast<long long>(limit);
    long long allowed = std::max<long long>(kRotationSlack, reader->GetLastLineLength());
    if (excess > allowed) reader->ClearFile();
  }
  ForgetReadAhead();
  return true;
}

bool CDatabase::SetMaxNumberOfDays(unsigned days) {
  if (days > static_cast<unsigned>(INT_MAX)) return false;
  DBDateTime cut;
  if (days != 0 && !DBDateTime::ComputeDaysAgo(static_cast<long long>(days) - 1, cut))
    return false;
  m_uMaxDays = days;
  PurgeOldDays();
  return true;
}

void CDatabase::CloseFileTools() {
  // Files closed may be replaced or rewritten before they are opened again.
  for (auto& index : m_Indexes) index.Forget();
  if (m_pWriter) m_pWriter->Close();
  for (auto& reader : m_Readers)
    if (reader) reader->Close();
}

void CDatabase::ForgetReadAhead() {
  if (m_pWriter) m_pWriter->DropCache();
  for (auto& reader : m_Readers)
    if (reader) reader->DropCache();
}

void CDatabase::AllocFileTools() {
  if (!m_pWriter) m_pWriter = std::make_unique<CFileTool>(m_Buffer, kBufferSize, "a+");
  for (int i = 0; i < kMaxRingFiles; ++i) {
    if (i < m_nNumFiles) {
      if (!m_Readers[i]) m_Readers[i] = std::make_unique<CFileTool>(m_Buffer, kBufferSize, "r");
    } else {
      m_Readers[i].reset();
    }
  }
}

void CDatabase::GetFilelist(int start, int count, std::list<std::string>& names) const {
  if (m_strDbPath.empty()) return;
  names.clear();
  if (count <= 0) return;
  for (int k = 0; k < count; ++k) names.push_back(FileName(((start % count) + k) % count));
}

CFileTool* CDatabase::ReaderAt(int index) {
  if (index < 0 || index >= m_nNumFiles || !m_Readers[index]) return nullptr;
  CFileTool* reader = m_Readers[index].get();
  if (!reader->Open(FileName(index).c_str())) return nullptr;
  reader->DropCache();
  return reader;
}

Cursor CDatabase::FindNewestFile() {
  Cursor c(m_strDbPath.c_str());
  std::list<std::string> names;
  GetFilelist(0, m_nNumFiles, names);
  c.SetFileList(names);
  if (!c.IsValid()) return c;

  std::vector<DBDateTime> last(m_nNumFiles, DBDateTime(""));
  std::vector<bool> has(m_nNumFiles, false);
  DBDateTime now;
  bool anyNotFuture = false;
  for (int i = 0; i < m_nNumFiles; ++i) {
    CFileTool* reader = ReaderAt(i);
    if (reader == nullptr || !reader->GetLastDateTime(last[i])) continue;
    has[i] = true;
    if (last[i] <= now) anyNotFuture = true;
  }
  auto eligible = [&](int i) { return has[i] && (!anyNotFuture || last[i] <= now); };

  int best = -1;
  for (int i = 0; i < m_nNumFiles; ++i) {
    if (eligible(i) && (best < 0 || last[i] > last[best])) best = i;
  }
  int newest = 0;
  if (best >= 0) {
    std::vector<bool> tied(m_nNumFiles, false);
    for (int i = 0; i < m_nNumFiles; ++i) tied[i] = eligible(i) && last[i] == last[best];
    // Of files ending in the same second, one still below its share is the
    // one being filled; the full ones were filled before it.
    std::uint64_t limit = GetFileSizeLimit();
    if (limit != 0) {
      std::vector<bool> filling(m_nNumFiles, false);
      bool anyFilling = false;
      for (int i = 0; i < m_nNumFiles; ++i) {
        CFileTool* reader = tied[i] ? ReaderAt(i) : nullptr;
        filling[i] = reader != nullptr && static_cast<std::uint64_t>(reader->GetSize()) <= limit;
        anyFilling = anyFilling || filling[i];
      }
      if (anyFilling) tied = filling;
    }
    newest = best;
    for (int i = 0; i < m_nNumFiles; ++i) {
      if (tied[i]) newest = i;
    }
    for (int i = 0; i < m_nNumFiles; ++i) {
      if (tied[i] && !tied[(i + 1) % m_nNumFiles]) newest = i;
    }
  }
  GetFilelist(newest, m_nNumFiles, names);
  c.SetFileList(names);
  c.SetPos(0);
  return c;
}

Cursor CDatabase::FindOldestFile() {
  Cursor c = FindNewestFile();
  c.SetNextFileAsFirst();
  return c;
}

CFileTool* CDatabase::GetReadFileTool(Cursor& cursor) {
  int index = FileIndex(cursor.GetFileName());
  if (index < 0 || index >= m_nNumFiles || !m_Readers[index]) return nullptr;
  CFileTool* reader = m_Readers[index].get();
  return reader->Init(cursor) ? reader : nullptr;
}

CFileTool* CDatabase::GetWriteFileTool(Cursor& cursor) {
  int index = FileIndex(cursor.GetFileName());
  if (index < 0 || index >= m_nNumFiles || !m_pWriter) return nullptr;
  return m_pWriter->Init(cursor) ? m_pWriter.get() : nullptr;
}

Cursor CDatabase::FindFirst(const char* from, const char* to) {
  DBDateTime fromBound(from);
  DBDateTime toBound(to);
  Cursor ring = FindOldestFile();
  if (!ring.IsValid()) return ring;
  std::vector<std::string> order(ring.GetFileList().begin(), ring.GetFileList().end());

  // Each file is judged by the span of its first and last stamps, oldest
  // file first. The first file that reaches from holds the range's first
  // record, even when the next file already begins inside the range; in a
  // log in time order this is exactly what reading every record finds. A
  // file that lies wholly after the range does not end the walk, so a file
  // begun under a wrong future date cannot hide the files after it.
  for (std::size_t k = 0; k < order.size(); ++k) {
    CFileTool* reader = ReaderAt(FileIndex(order[k]));
    if (reader == nullptr) continue;
    DBDateTime first("");
    DBDateTime last("");
    bool hasFirst = reader->GetFileDateTime(first);
    bool hasLast = reader->GetLastDateTime(last);
    if (!hasFirst && !hasLast) continue;
    if (!hasFirst) first = last;
    if (!hasLast) last = first;
    const DBDateTime& low = first < last ? first : last;
    const DBDateTime& high = first < last ? last : first;
    if (high < fromBound || low > toBound) continue;
    long found = 0;
    if (reader->Search(0, fromBound, &toBound, found) != CFileTool::SearchResult::kFound) continue;
    Cursor c(m_strDbPath.c_str());
    c.SetFileList(std::list<std::string>(order.begin() + static_cast<long>(k), order.end()));
    c.SetPos(found);
    return c;
  }
  return Cursor();
}

int CDatabase::GetRecordCount(DBDateTime from, DBDateTime to) {
  Cursor c = FindFirst(from.c_str(), to.c_str());
  int count = 0;
  while (c.IsValid() && !c.IsEndFileList()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader != nullptr) count += CountRunInFile(*reader, c, from, to);
    if (!c.IsValid()) break;
    c.NextFile();
  }
  return count;
}

int CDatabase::CountRunInFile(CFileTool& reader, Cursor& cursor, const DBDateTime& from,
                              const DBDateTime& to) {
  cursor = reader.FindFirst(cursor, from.c_str(), to.c_str());
  if (!cursor.IsValid()) return 0;
  // The run's plain records are passed over through the file's index; the
  // lines it leaves (damaged or out of range) are judged here, one by one.
  long long count = 0;
  std::string_view line;
  for (;;) {
    count += SkipRecordsInRange(cursor, from, to, INT_MAX - count);
    if (count >= INT_MAX || !reader.PeekLine(cursor.GetPos(), line)) break;
    if (line.find_first_not_of(",\n") == std::string_view::npos) break;
    const std::string_view stamp = CFileTool::StampField(line);
    if (!DBDateTime::IsValidText(stamp.data(), stamp.size()) ||
        DBDateTime::ComparePrefix(stamp.data(), stamp.size(), from.Text().data(),
                                  from.Text().size()) < 0 ||
        DBDateTime::ComparePrefix(stamp.data(), stamp.size(), to.Text().data(),
                                  to.Text().size()) > 0)
      break;
    cursor.SetPos(cursor.GetPos() + static_cast<long>(line.size()));
    ++count;
  }
  return static_cast<int>(count);
}

long long CDatabase::SkipRecordsInRange(Cursor& cursor, const DBDateTime& from,
                                        const DBDateTime& to, long long limit) {
  if (!cursor.IsValid() || cursor.IsEndFileList()) return 0;
  const std::string name = cursor.GetFileName();
  const int index = FileIndex(name);
  if (index < 0 || index >= m_nNumFiles || name != FileName(index) || !m_Readers[index]) return 0;
  // The reader's own descriptor: the index describes the very file the
  // walk reads, even when the name was given to another file meanwhile.
  CFileTool& reader = *m_Readers[index];
  if (!reader.IsOpen() || reader.GetName() != name) return 0;
  long pos = cursor.GetPos();
  const long long skipped =
      m_Indexes[index].SkipRecordsInRange(reader.Descriptor(), pos, from, to, limit);
  cursor.SetPos(pos);
  return skipped;
}

void CDatabase::IndexFiles() {
  for (int index = 0; index < m_nNumFiles; ++index) {
    CFileTool* reader = ReaderAt(index);
    if (reader != nullptr) m_Indexes[index].Update(reader->Descriptor());
  }
}

bool CDatabase::Append(std::list<std::string>& fields) {
  DBDateTime now;
  if (now.IsEmpty()) return false;
  if (now.GetDateStr() != m_LastPurgeDay.GetDateStr()) {
    m_LastPurgeDay = now.GetDateStr().c_str();
    PurgeOldDays();
  }
  Cursor c = FindNewestFile();
  if (!c.IsValid()) return false;
  CFileTool* writer = GetWriteFileTool(c);
  if (writer == nullptr) return false;

  std::uint64_t limit = GetFileSizeLimit();
  if (limit != 0 && static_cast<std::uint64_t>(writer->GetSize()) > limit) {
    c.NextFile();
    if (c.IsEndFileList()) c = FindNewestFile();
    writer = GetWriteFileTool(c);
    if (writer == nullptr) return false;
    writer->ClearFile();
    ForgetReadAhead();
    // The other files' indexes stay good: each is checked against its file
    // (identity, size, first and last bytes) before use.
    const int cleared = FileIndex(c.GetFileName());
    if (cleared >= 0 && cleared < kMaxRingFiles) m_Indexes[cleared].Forget();
  }

  std::string line = now.Text();
  for (const std::string& field : fields) AppendField(line, field);
  line += '\n';
  return writer->Append(line.c_str());
}

bool CDatabase::PurgeOldDays() {
  if (m_uMaxDays == 0) return true;
  DBDateTime cut;
  if (!DBDateTime::ComputeDaysAgo(static_cast<long long>(m_uMaxDays) - 1, cut)) return false;
  return PurgeBefore(DBDateTime(cut.GetDateStr().c_str()));
}

bool CDatabase::PurgeBefore(DBDateTime cut) {
  // An unusable cut is never a reason to drop records.
  if (cut.IsEmpty()) return false;
  // No upper bound: records stamped after the present are kept too.
  Cursor c = FindFirst(cut.c_str(), nullptr);
  if (c.IsValid() && c.GetPos() != 0) {
    CFileTool* writer = GetWriteFileTool(c);
    if (writer != nullptr && !writer->RewriteFromCurPos()) return false;
    // The rewritten file is a new file: every tool must open it afresh.
    CloseFileTools();
  }
  Cursor walk = FindOldestFile();
  for (; !walk.IsEndFileList(); walk.NextFile()) {
    if (!walk.IsValid()) return true;
    CFileTool* reader = GetReadFileTool(walk);
    if (reader == nullptr) continue;
    DBDateTime first("");
    if (!reader->GetFileDateTime(first) || first < cut) reader->ClearFile();
  }
  ForgetReadAhead();
  return true;
}

bool CDatabase::PurgeAll() {
  Cursor c = FindNewestFile();
  bool ok = true;
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader == nullptr || reader->GetSize() == 0) continue;
    if (!reader->ClearFile()) {
      ok = false;
      break;
    }
  }
  ForgetReadAhead();
  return ok;
}

bool CDatabase::Export(const char* fileName, std::list<std::string>& columns) {
  if (fileName == nullptr) return false;
  std::FILE* out = OpenLogFile(fileName, "w");
  if (out == nullptr) return false;
  std::vector<char> outBuffer(1 << 18);
  setvbuf(out, outBuffer.data(), _IOFBF, outBuffer.size());

  bool ok = true;
  bool headerWritten = false;
  Cursor c = FindOldestFile();
  for (; ok && c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader == nullptr) continue;
    if (!headerWritten) {
      std::string header;
      bool firstColumn = true;
      for (const std::string& column : columns) {
        if (!firstColumn) header += ',';
        header += column;
        firstColumn = false;
      }
      header += '\n';
      ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
      headerWritten = true;
    }
    std::string_view line;
    for (long pos = 0; ok && reader->PeekLine(pos, line); pos += static_cast<long>(line.size()))
      ok = WriteExportRecord(out, line);
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::remove(fileName);
  return ok;
}

long CDatabase::GetCurrentSize() {
  long total = 0;
  Cursor c = FindNewestFile();
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader != nullptr) total += reader->GetSize();
  }
  return total;
}

bool CDatabase::ClearOldestFile() {
  Cursor c = FindOldestFile();
  CFileTool* reader = GetReadFileTool(c);
  bool ok = reader != nullptr && reader->ClearFile();
  ForgetReadAhead();
  return ok;
}
