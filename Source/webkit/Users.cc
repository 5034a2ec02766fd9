// The user database: groups, users in rows, access limits, and its file.
//
// File format (one record a line, fields separated by tabs):
//   group  <name> <privilege> <method> <protect> <disabled>
//   user   <row> <name> <crypt hash> <group> <protect> <disabled>
//   limit  <url> <method> <secure> <group>
// Names hold no control characters, so tabs and newlines never occur inside
// a field. Passwords exist only as salted crypt(3) hashes.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Internal.h"
#include "Unix/FileReplace.h"

namespace webkit {
namespace {

// Keeps the user database (groups, users in numbered rows and URL access limits) in one static
// UserDb, loads it from and writes it to a tab-separated file, and answers the um* queries of the
// server layer. umRestore parses the whole file into a separate UserDb through ParseLine and moves
// the result in only when every line is taken. umCommit serialises the current contents and
// replaces the file. Almost every call that edits users, groups or limits runs Changed first, even
// when it then refuses, so the change count moves and remembered password checks are dropped.
// Lookups are linear scans by name, and each First/Next pair walks vector order by finding the
// previous name again.
unsigned long g_Changes = 0;

// Every change to users, groups or access limits: remembered password
// checks are forgotten, and holders of rights granted earlier (command API
// sessions) see the count move.
void Changed() {
  ++g_Changes;
  AuthCacheClear();
}

// privilege is a bit set tested against PRIV_ADMIN; a privilege of 0 or a method of AM_NONE keeps
// the group's users from logging in (UserMayLogIn).
struct Group {
  std::string name;
  short privilege = 0;
  int method = AM_NONE;
  bool protect = false;
  bool disabled = false;
};

// group links to a Group only by name, so FindGroup can fail for it; umDeleteGroup refuses to
// remove a group that any user names.
struct User {
  std::string name;
  std::string hash;
  std::string group;
  bool protect = false;
  bool disabled = false;
};

// An empty group is allowed, and the file records it as an empty last field.
struct Limit {
  std::string url;
  int method = AM_NONE;
  short secure = 0;
  std::string group;
};

// Rows are optional so that a deleted user leaves an empty slot and every other user keeps the row
// number the file records; AddUserRow fills the lowest empty slot first.
struct UserDb {
  std::vector<Group> groups;
  std::vector<std::optional<User>> rows;
  std::vector<Limit> limits;
  std::string path;
};

// A function-local static, built on first use, so umOpen has nothing to set up.
UserDb& Db() {
  static UserDb db;
  return db;
}

// A name may hold at most kMaxName characters; row numbers in the file run from 0 to kMaxRows - 1,
// and appends stop at kMaxRows rows.
const std::size_t kMaxName = 128;
const std::size_t kMaxRows = 10000;

// Refuses null, empty, control characters and DEL, so no tab or newline can enter a field. The
// length test fires on the character at index 128, so a 128-character name passes and a
// 129-character one fails.
bool ValidName(const char* s) {
  if (!s || !*s) return false;
  std::size_t n = 0;
  for (const char* p = s; *p; ++p, ++n) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || n >= kMaxName) return false;
  }
  return true;
}

// Only the form is checked: a leading '$', at most 512 bytes, and no space, control character or
// DEL.
bool ValidHash(const char* s) {
  if (!s || s[0] != '$' || std::strlen(s) > 512) return false;
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

Group* FindGroup(const char* name) {
  if (!name) return nullptr;
  for (auto& g : Db().groups)
    if (g.name == name) return &g;
  return nullptr;
}

User* FindUser(const char* name) {
  if (!name) return nullptr;
  for (auto& row : Db().rows)
    if (row && row->name == name) return &*row;
  return nullptr;
}

Limit* FindLimit(const char* url) {
  if (!url) return nullptr;
  for (auto& l : Db().limits)
    if (l.url == url) return &l;
  return nullptr;
}

// Returns an empty string when salt generation or hashing fails; AddUserRow refuses an empty hash.
std::string HashPassword(const char* password) {
  // SHA-512 crypt: yescrypt's default cost (tens of milliseconds) is too
  // dear for Basic authentication, which checks on every request of the
  // single-threaded daemon.
  char* salt = crypt_gensalt_ra("$6$", 0, nullptr, 0);
  if (!salt) return "";
  // The salt comes from malloc and must go back through free. crypt_data is large, so it lives on
  // the heap rather than on the stack.
  std::unique_ptr<char, decltype(&std::free)> saltOwner(salt, &std::free);
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password ? password : "", salt, data.get());
  // crypt_r reports failure with a string that begins with '*'.
  if (!hash || hash[0] == '*') return "";
  return hash;
}

// Runs over the longer length and pads the shorter string with zero bytes; a difference in length
// sets diff before the loop. For example, "ab" against "abc" loops three times and returns false.
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

// Checks the name, duplicates and the group again, because umAddUserHashed reaches this without
// its own checks. Returns -1 when every slot is taken and the table already holds kMaxRows rows.
int AddUserRow(const char* user, const std::string& hash, const char* group, int protect,
               int disabled) {
  if (!ValidName(user) || FindUser(user) || !FindGroup(group) || hash.empty()) return -1;
  User u{user, hash, group, protect != 0, disabled != 0};
  auto& rows = Db().rows;
  for (auto& row : rows) {
    if (!row) {
      row = u;
      return 0;
    }
  }
  if (rows.size() >= kMaxRows) return -1;
  rows.emplace_back(u);
  return 0;
}

// Always yields at least one field, so f[0] exists for any line. "a\t\tb" gives three fields with
// an empty middle one, and a trailing tab gives an empty last field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t end = line.find('\t', start);
    fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// The whole string must be consumed. "1x" fails because end points at 'x'; an out-of-range value
// fails through errno or the bounds.
bool ParseInt(const std::string& s, long lo, long hi, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Reads one line into db: empty when taken, else why it is refused. A
// name given twice is refused like any other damage: the walks over groups
// and access limits find an entry by its name, and would go round for ever
// between two of the same name.
std::string ParseLine(const std::string& line, UserDb& db) {
  const std::string invalid = "is not valid";
  // Names are checked and looked up as C strings: one with a NUL inside
  // would be stored whole yet found by no lookup.
  if (line.find('\0') != std::string::npos) return invalid;
  std::vector<std::string> f = SplitTabs(line);
  long a = 0, b = 0, c = 0, d = 0;
  // Method may be 0 to 3 here, and the privilege must fit a short.
  if (f[0] == "group" && f.size() == 6) {
    if (!ValidName(f[1].c_str()) || !ParseInt(f[2], -32768, 32767, a) ||
        !ParseInt(f[3], 0, 3, b) || !ParseInt(f[4], 0, 1, c) || !ParseInt(f[5], 0, 1, d))
      return invalid;
    for (const auto& g : db.groups)
      if (g.name == f[1]) return "repeats the group " + f[1];
    db.groups.push_back({f[1], static_cast<short>(a), static_cast<int>(b), c != 0, d != 0});
    return "";
  }
  if (f[0] == "user" && f.size() == 7) {
    // The user's group is checked as a name but is not looked up, so a loaded user may name a
    // group that is absent.
    if (!ParseInt(f[1], 0, kMaxRows - 1, a) || !ValidName(f[2].c_str()) ||
        !ValidHash(f[3].c_str()) || !ValidName(f[4].c_str()) || !ParseInt(f[5], 0, 1, c) ||
        !ParseInt(f[6], 0, 1, d))
      return invalid;
    std::size_t row = static_cast<std::size_t>(a);
    // Gaps become empty slots. A first line for row 5 makes six rows, with 0 to 4 empty.
    if (db.rows.size() <= row) db.rows.resize(row + 1);
    if (db.rows[row]) return "repeats the user row " + f[1];
    for (const auto& r : db.rows)
      if (r && r->name == f[2]) return "repeats the user " + f[2];
    db.rows[row] = User{f[2], f[3], f[4], c != 0, d != 0};
    return "";
  }
  if (f[0] == "limit" && (f.size() == 5 || f.size() == 4)) {
    std::string group = f.size() == 5 ? f[4] : "";
    // ValidName has already refused an empty url, so f[1][0] exists. Serialise always writes five
    // fields, and the four-field form is also accepted.
    if (!ValidName(f[1].c_str()) || f[1][0] != '/' || !ParseInt(f[2], 0, 3, b) ||
        !ParseInt(f[3], 0, 1, c) || (!group.empty() && !ValidName(group.c_str())))
      return invalid;
    for (const auto& l : db.limits)
      if (l.url == f[1]) return "repeats the access limit " + f[1];
    db.limits.push_back({f[1], static_cast<int>(b), static_cast<short>(c), group});
    return "";
  }
  return invalid;
}

// The header line starts with '#', so umRestore skips it. Each user line carries its row index, so
// gaps survive a reload.
std::string Serialise(const UserDb& db) {
  std::ostringstream out;
  out << "# Quellor web users; passwords are salted hashes\n";
  for (const auto& g : db.groups)
    out << "group\t" << g.name << '\t' << g.privilege << '\t' << g.method << '\t'
        << (g.protect ? 1 : 0) << '\t' << (g.disabled ? 1 : 0) << '\n';
  for (std::size_t i = 0; i < db.rows.size(); ++i) {
    const auto& u = db.rows[i];
    if (!u) continue;
    out << "user\t" << i << '\t' << u->name << '\t' << u->hash << '\t' << u->group << '\t'
        << (u->protect ? 1 : 0) << '\t' << (u->disabled ? 1 : 0) << '\n';
  }
  for (const auto& l : db.limits)
    out << "limit\t" << l.url << '\t' << l.method << '\t' << l.secure << '\t' << l.group << '\n';
  return out.str();
}

}  // namespace

// Set by umRestore or umCommit and cleared by umClose.
const std::string& UserDbPath() { return Db().path; }

// Both the user and its group must exist and be enabled; a dangling group name gives false.
bool IsAdminUser(const char* user) {
  User* u = FindUser(user);
  if (!u || u->disabled) return false;
  Group* g = FindGroup(u->group.c_str());
  return g && !g->disabled && (g->privilege & PRIV_ADMIN);
}

bool UserMayLogIn(const char* user) {
  User* u = FindUser(user);
  if (!u || u->disabled) return false;
  Group* g = FindGroup(u->group.c_str());
  return g && !g->disabled && g->privilege != 0 && g->method != AM_NONE;
}

}  // namespace webkit

using namespace webkit;

int umOpen() { return 0; }

// Also forgets the path, so umCommit(nullptr) fails until a path is given again.
void umClose() {
  Changed();
  UserDb& db = Db();
  db.groups.clear();
  db.rows.clear();
  db.limits.clear();
  db.path.clear();
}

int umRestore(const char* path) {
  // Runs before any check, so a failed load still moves the change count.
  Changed();
  if (!path || !*path) return -1;
  // A file that cannot be read or parsed leaves the database as it was.
  UserDb& db = Db();
  // Stored before reading, so even a failed load sets the target for umCommit.
  db.path = path;
  // Loading happens at start-up, before anything commits: a temporary file
  // left now is from a commit that was killed.
  for (const std::string& leftover : hbt::RemoveReplacementLeftovers(path))
    Trace(2, "removed %s, left by an interrupted write of the user database\n", leftover.c_str());
  std::ifstream in(path);
  if (!in) return -1;
  UserDb loaded;
  std::string line;
  int lineNo = 0;
  // On the first refused line, the whole load fails and the error names its line number.
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const std::string refused = ParseLine(line, loaded);
    if (!refused.empty()) {
      Error("user database %s: line %d %s", path, lineNo, refused.c_str());
      return -1;
    }
  }
  // eof or fail at the end of the file is normal; only bad() marks a read error.
  if (in.bad()) return -1;
  // Moving only after every line is taken keeps the old contents on any parse failure.
  db.groups = std::move(loaded.groups);
  db.rows = std::move(loaded.rows);
  db.limits = std::move(loaded.limits);
  return 0;
}

int umCommit(const char* path) {
  UserDb& db = Db();
  // A null or empty path keeps the remembered one. Writing leaves the contents unchanged, so
  // Changed is not called.
  if (path && *path) db.path = path;
  if (db.path.empty()) return -1;
  // Hashes are secrets too: the file is the daemon's alone.
  hbt::SReplaceOptions options;
  options.Mode = 0600;
  std::string error;
  if (!hbt::ReplaceFile(db.path, options, Serialise(db), &error)) {
    Error("cannot write the user database: %s", error.c_str());
    return -1;
  }
  return 0;
}

int umGroupExists(const char* group) { return FindGroup(group) ? 1 : 0; }

int umAddGroup(const char* group, short privilege, int method, int protect, int disabled) {
  Changed();
  // Unlike the file, this accepts only methods from AM_NONE to AM_BASIC.
  if (!ValidName(group) || FindGroup(group) || method < AM_NONE || method > AM_BASIC) return -1;
  Db().groups.push_back({group, privilege, method, protect != 0, disabled != 0});
  return 0;
}

int umDeleteGroup(const char* group) {
  Changed();
  Group* g = FindGroup(group);
  if (!g || g->protect) return -1;
  // A group that any user or access limit still names cannot be removed.
  for (const auto& row : Db().rows)
    if (row && row->group == group) return -1;
  for (const auto& l : Db().limits)
    if (l.group == group) return -1;
  auto& groups = Db().groups;
  // g points into groups.data(), and nothing has reallocated since FindGroup, so the pointer
  // difference is its index.
  groups.erase(groups.begin() + (g - groups.data()));
  return 0;
}

const char* umGetFirstGroup() {
  auto& groups = Db().groups;
  return groups.empty() ? nullptr : groups.front().name.c_str();
}

// Returns null for a null, unknown or last name. If the previous group was deleted mid-walk, the
// walk ends.
const char* umGetNextGroup(const char* lastGroup) {
  auto& groups = Db().groups;
  for (std::size_t i = 0; i + 1 < groups.size(); ++i)
    if (lastGroup && groups[i].name == lastGroup) return groups[i + 1].name.c_str();
  return nullptr;
}

short umGetGroupPrivilege(const char* group) {
  Group* g = FindGroup(group);
  return g ? g->privilege : 0;
}

int umGetGroupMethod(const char* group) {
  Group* g = FindGroup(group);
  return g ? g->method : AM_NONE;
}

int umGetGroupEnabled(const char* group) {
  Group* g = FindGroup(group);
  return g && !g->disabled ? 1 : 0;
}

int umUserExists(const char* user) { return FindUser(user) ? 1 : 0; }

int umAddUser(const char* user, const char* password, const char* group, int protect,
              int disabled) {
  Changed();
  // Checked before hashing so that a refused add does not pay for a hash; AddUserRow checks again.
  if (!ValidName(user) || FindUser(user) || !FindGroup(group)) return -1;
  return AddUserRow(user, HashPassword(password), group, protect, disabled);
}

int umAddUserHashed(const char* user, const char* passwordHash, const char* group,
                    int protect, int disabled) {
  Changed();
  if (!ValidHash(passwordHash)) return -1;
  return AddUserRow(user, passwordHash, group, protect, disabled);
}

int umDeleteUser(const char* user) {
  Changed();
  for (auto& row : Db().rows) {
    // A null user compares as an empty name, which ValidName keeps out of every row, so it finds
    // nothing and returns -1.
    if (row && row->name == (user ? user : "")) {
      if (row->protect) return -1;
      // Empties the slot rather than erasing it, so later rows keep their numbers.
      row.reset();
      return 0;
    }
  }
  return -1;
}

const char* umGetFirstUser() {
  for (const auto& row : Db().rows)
    if (row) return row->name.c_str();
  return nullptr;
}

// If lastUser is not found, i ends at rows.size() and the second loop returns null. Empty slots
// are skipped.
const char* umGetNextUser(const char* lastUser) {
  auto& rows = Db().rows;
  std::size_t i = 0;
  for (; i < rows.size(); ++i)
    if (rows[i] && lastUser && rows[i]->name == lastUser) break;
  for (++i; i < rows.size(); ++i)
    if (rows[i]) return rows[i]->name.c_str();
  return nullptr;
}

const char* umGetUserGroup(const char* user) {
  User* u = FindUser(user);
  return u ? u->group.c_str() : nullptr;
}

int umGetUserEnabled(const char* user) {
  User* u = FindUser(user);
  return u && !u->disabled ? 1 : 0;
}

int umGetUserProtected(const char* user) {
  User* u = FindUser(user);
  return u && u->protect ? 1 : 0;
}

bool umCheckPassword(const char* user, const char* password) {
  if (!user || !password) return false;
  if (AuthCacheHolds(user, password)) return true;
  User* u = FindUser(user);
  // An unknown user costs the same hash as a known one, so the time taken
  // does not tell which names exist.
  static const std::string decoy = HashPassword("decoy");
  const std::string& stored = u ? u->hash : decoy;
  auto data = std::make_unique<crypt_data>();
  // Passing the stored hash as the setting reuses its method and salt, so the output equals the
  // stored hash only for the right password.
  const char* computed = crypt_r(password ? password : "", stored.c_str(), data.get());
  if (!computed || computed[0] == '*') return false;
  bool same = ConstantTimeEqual(computed, stored);
  // The decoy is only for timing, so an unknown user fails even if its hash matched.
  if (u == nullptr || !same) return false;
  AuthCacheRemember(user, password);
  return true;
}

unsigned long umGetChangeCount() { return g_Changes; }

std::string umGetUserPasswordHash(const char* user) {
  User* u = FindUser(user);
  return u ? u->hash : std::string();
}

int umAddAccessLimit(const char* url, int method, short secure, const char* group) {
  Changed();
  if (!ValidName(url) || url[0] != '/' || FindLimit(url) || method < AM_NONE ||
      method > AM_BASIC)
    return -1;
  std::string g = group ? group : "";
  // A null group becomes empty, which is kept; a non-empty group must be a valid name but need not
  // exist.
  if (!g.empty() && !ValidName(g.c_str())) return -1;
  Db().limits.push_back({url, method, secure, g});
  return 0;
}

int umDeleteAccessLimit(const char* url) {
  // Runs even when no limit matches and -1 follows.
  Changed();
  auto& limits = Db().limits;
  Limit* l = FindLimit(url);
  if (!l) return -1;
  limits.erase(limits.begin() + (l - limits.data()));
  return 0;
}

const char* umGetFirstAccessLimit() {
  auto& limits = Db().limits;
  return limits.empty() ? nullptr : limits.front().url.c_str();
}

const char* umGetNextAccessLimit(const char* lastLimit) {
  auto& limits = Db().limits;
  for (std::size_t i = 0; i + 1 < limits.size(); ++i)
    if (lastLimit && limits[i].url == lastLimit) return limits[i + 1].url.c_str();
  return nullptr;
}

// Among limits that PrefixCovers accepts, the longest url wins, and ties keep the earlier one.
// With "/a" and "/a/b" both covering "/a/b/c", "/a/b" is returned.
const char* umGetAccessLimit(const char* path) {
  if (!path) return nullptr;
  const Limit* best = nullptr;
  for (const auto& l : Db().limits)
    if (PrefixCovers(l.url, path) && (!best || l.url.size() > best->url.size())) best = &l;
  return best ? best->url.c_str() : nullptr;
}

// An unknown limit gives AM_NONE, secure 0 or a null group.
int umGetAccessLimitMethod(const char* limit) {
  Limit* l = FindLimit(limit);
  return l ? l->method : AM_NONE;
}

short umGetAccessLimitSecure(const char* limit) {
  Limit* l = FindLimit(limit);
  return l ? l->secure : 0;
}

const char* umGetAccessLimitGroup(const char* limit) {
  Limit* l = FindLimit(limit);
  return l ? l->group.c_str() : nullptr;
}
