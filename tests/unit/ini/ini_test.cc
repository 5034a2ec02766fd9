/*
 * Exercises CINIFile against a real file in a scratch directory: each test writes the file text,
 * builds a CINIFile on its path and checks what GetString, GetInt and GetUInt return, or the exact
 * text the writers leave on disk. Case tables fix the read grammar, the number rules and the
 * output of WriteString, WriteInt and DeleteSection. Other tests cover when reads see a changed
 * file, alone and inside an ini::LookupPass, how CINIWriteWatch counts refused writes, and what a
 * rewrite keeps of mode, owner, symbolic links and non-regular files. Tests that loop reuse one
 * path, so each pass rewrites or unlinks it first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "INIFile.h"
#include "INIReadCache.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

namespace {

using quellor::test::NamesIn;
using quellor::test::ReadFile;
using quellor::test::ScratchDir;
using quellor::test::TraceCapture;
using quellor::test::WriteFile;

// Gives every test its own scratch directory with one settings path in it; Given replaces the
// whole file and Contents reads it back, so write tests can compare exact text.
class IniTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir.File("Quellor.ini"); }
  void Given(const std::string& content) { WriteFile(Path(), content); }
  std::string Contents() const { return ReadFile(Path()); }

  // Built anew for each test, so no file from one test reaches the next; the write table relies on
  // the directory holding nothing but the settings file.
  ScratchDir m_dir{"quellor-ini"};
};

// One read check: the file text, the section and key asked for, and the string GetString must
// return; what is streamed into the failure message to name the row.
struct ReadCase {
  const char* what;
  const char* content;
  const char* section;
  const char* key;
  const char* expected;  // the default is "DEFAULT"
};

// The rows fix the read grammar. Names compare without case but otherwise exactly, with no prefix
// match and blanks inside brackets counting. A key must start in column one and may have blanks or
// tabs before =. The value starts after the blanks following = but keeps its trailing blanks, and
// a CR before the LF is dropped. Only the first [A] is searched, and an indented header starts a
// section without ending one. Note that "Key=" at the end of the file gives the default, while
// "Key=\n" gives an empty string.
const ReadCase kReadCases[] = {
    {"section and key in another case", "[Web Server]\nPort=80\n", "WEB SERVER", "port", "80"},
    {"blanks before =", "[A]\nKey \t =v\n", "A", "Key", "v"},
    {"blanks after = are not part of the value", "[A]\nKey=   v\n", "A", "Key", "v"},
    {"blanks at the line end are", "[A]\nKey=v  \n", "A", "Key", "v  "},
    {"key not taken from the next section", "[API]\nOther=1\n[Web]\nPort=80\n", "API", "Port",
     "DEFAULT"},
    {"= ends the file", "[A]\nKey=", "A", "Key", "DEFAULT"},
    {"= then a line end", "[A]\nKey=\n", "A", "Key", ""},
    {"last line without line end", "[A]\nKey=v", "A", "Key", "v"},
    {"CR LF line ends", "[A]\r\nKey=v\r\n", "A", "Key", "v"},
    {"CR LF keeps blanks before the CR", "[A]\r\nKey=v \r\n", "A", "Key", "v "},
    {"CR LF empty lines", "[A]\r\n\r\n\r\nKey=v\r\n", "A", "Key", "v"},
    {"section name matches exactly", "[API2]\nPort=1\n", "API", "Port", "DEFAULT"},
    {"exact section after a longer one", "[API2]\nPort=1\n[API]\nPort=2\n", "API", "Port", "2"},
    {"a shorter section name does not match", "[AP]\nPort=1\n", "API", "Port", "DEFAULT"},
    {"text after ] is ignored", "[A] ; note\nKey=v\n", "A", "Key", "v"},
    {"indented header", "  [A]\nKey=v\n", "A", "Key", "v"},
    {"blanks inside brackets count", "[ A ]\nKey=v\n", "A", "Key", "DEFAULT"},
    {"blanks inside brackets, asked with them", "[ A ]\nKey=v\n", " A ", "Key", "v"},
    {"header without ]", "[A\nKey=v\n", "A", "Key", "DEFAULT"},
    {"key not in the first column", "[A]\n Key=v\n", "A", "Key", "DEFAULT"},
    {"comment lines are skipped", "[A]\n;Key=x\nKey=v\n", "A", "Key", "v"},
    {"empty lines in the section", "[A]\n\n\nKey=v\n", "A", "Key", "v"},
    {"longer key is another key", "[A]\nKeyX=1\nKey=2\n", "A", "Key", "2"},
    {"shorter key is another key", "[A]\nKe=1\n", "A", "Key", "DEFAULT"},
    {"value holding =", "[A]\nKey=a=b\n", "A", "Key", "a=b"},
    {"first copy of a section is read", "[A]\nx=1\n[A]\nKey=2\n", "A", "Key", "DEFAULT"},
    {"an indented header does not end the section", "[A]\n  [B]\nKey=v\n", "A", "Key", "v"},
    {"missing section", "[A]\nKey=v\n", "B", "Key", "DEFAULT"},
    {"empty file", "", "A", "Key", "DEFAULT"},
};

// Every row rewrites the same path and opens a new CINIFile on it, so a row cannot be answered
// from an earlier row's object.
TEST_F(IniTest, GetStringCases) {
  for (const ReadCase& c : kReadCases) {
    Given(c.content);
    EXPECT_EQ(CINIFile(Path().c_str()).GetString(c.section, c.key, "DEFAULT"), c.expected) << c.what;
  }
}

// Values are limited to 255 characters: 300 x's read back as 255, and 254 y's read back whole.
TEST_F(IniTest, LongValuesAreCutAt255CharactersAndTheirTailIsNoLine) {
  // Hidden= is followed by exactly 255 z's, so this tail begins at the first character past the
  // cut and must be dropped with the rest of that line, not read as a key.
  const std::string tail = "Evil=1";
  const std::string longValue = std::string(300, 'x');
  Given("[A]\nKey=" + longValue + "\nOther=" + std::string(254, 'y') + "\nHidden=" +
        std::string(255, 'z') + tail + "\n");
  CINIFile ini(Path().c_str());
  EXPECT_EQ(ini.GetString("A", "Key", "d"), std::string(255, 'x'));
  EXPECT_EQ(ini.GetString("A", "Other", "d"), std::string(254, 'y'));
  // The characters past 255 belong to the same line: never a key of their own.
  EXPECT_EQ(ini.GetString("A", "Evil", "d"), "d");
}

struct IntCase {
  const char* value;
  int expected;  // the default is -7
};

// GetInt takes only a whole decimal number in int range, with optional blanks before it, an
// optional sign and blanks after it. Anything else yields the default -7 rather than a partial or
// clamped number: trailing letters, inner blanks, hex, and values one past INT_MAX or INT_MIN.
const IntCase kIntCases[] = {
    {"42", 42},
    {"  42", 42},
    {"-42", -42},
    {"+5", 5},
    {"42 ", 42},
    // Digits followed by anything are not read as those digits.
    {"12abc", -7},
    {"2m", -7},
    {"4 2", -7},
    {"abc", -7},
    {"", -7},
    {"0x10", -7},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"2147483648", -7},
    {"-2147483649", -7},
    {"99999999999999999999999999", -7},
};

TEST_F(IniTest, GetIntCases) {
  for (const IntCase& c : kIntCases) {
    // The value is followed by its own line end, so trailing blanks such as "42 " reach the
    // parser.
    Given(std::string("[A]\nKey=") + c.value + "\n");
    EXPECT_EQ(CINIFile(Path().c_str()).GetInt("A", "Key", -7), c.expected) << "'" << c.value << "'";
  }
}

struct UIntCase {
  const char* value;
  unsigned expected;  // the default is 7
};

// GetUInt follows the same whole-text rule up to UINT_MAX; a minus sign is refused except on zero,
// so "-1" gives the default 7 rather than wrapping, while "-0" reads as 0.
const UIntCase kUIntCases[] = {
    {"42", 42},
    {"+3", 3},
    {"12abc", 7},
    {"2400bps", 7},
    {"x", 7},
    {"4294967295", UINT_MAX},
    {"4294967296", 7},
    {"-1", 7},
    {"-0", 0},
    {"99999999999999999999999999", 7},
};

TEST_F(IniTest, GetUIntCases) {
  for (const UIntCase& c : kUIntCases) {
    Given(std::string("[A]\nKey=") + c.value + "\n");
    EXPECT_EQ(CINIFile(Path().c_str()).GetUInt("A", "Key", 7), c.expected) << "'" << c.value << "'";
  }
}

// The empty value must not be read across the line end into the next line's 5; both number readers
// give their default.
TEST_F(IniTest, NumbersAreReadFromTheKeysOwnLine) {
  Given("[A]\nKey=\n5\n");
  EXPECT_EQ(CINIFile(Path().c_str()).GetInt("A", "Key", -7), -7);
  EXPECT_EQ(CINIFile(Path().c_str()).GetUInt("A", "Key", 7), 7u);
}

// No file is written, so every getter falls back to its default, and the failed load is traced
// with the full path, which the test looks for in the captured trace text.
TEST_F(IniTest, MissingFileGivesDefaultsAndIsTraced) {
  TraceCapture trace(m_dir.File("trace.txt"));
  CINIFile ini(Path().c_str());
  EXPECT_EQ(ini.GetString("A", "Key", "d"), "d");
  EXPECT_EQ(ini.GetInt("A", "Key", 3), 3);
  EXPECT_EQ(ini.GetUInt("A", "Key", 4), 4u);
  EXPECT_NE(trace.Text().find("T1:Failed to load ini " + Path() + "\n"), std::string::npos)
      << trace.Text();
}

// The file is made read-only and the directory readable and searchable, so a user who may not
// write the file can still reach it; the read must not need write access.
TEST_F(IniTest, AFileThatCannotBeWrittenIsStillRead) {
  Given("[A]\nShutdown_Enabled=true\n");
  ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
  ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
  // Root may write any file, so the read runs as an unprivileged user.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As root the child first drops its group and then its user, since after setuid it could no
    // longer change its group; if either drop fails it exits 2, which the parent's check for 0
    // reports.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The result travels back only as the exit code, and _exit ends the forked copy without
    // running gtest's or the fixture's teardown a second time.
    const bool read = CINIFile(Path().c_str()).GetString("A", "Shutdown_Enabled", "") == "true";
    ::_exit(read ? 0 : 1);
  }
  int status = 0;
  // The parent waits for that exact child and needs a normal exit with status 0; a child killed by
  // a signal fails WIFEXITED.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The same object must give the new value after the file is rewritten behind it, so nothing read
// at construction outlives the change.
TEST_F(IniTest, EveryCallSeesTheFileAsItIsNow) {
  Given("[A]\nKey=1\n");
  CINIFile ini(Path().c_str());
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 1);
  Given("[A]\nKey=2\n");
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 2);
}

// Reads are answered from a kept copy while the file is unchanged; an edit
// that keeps the size and even puts the old modification time back is
// still seen at once, as is a replacement.
TEST_F(IniTest, EditsOfASettledFileAreSeenAtOnce) {
  // Both access and modification times are set an hour back, here and after each later write, so
  // old and new texts can share one modification time.
  const timespec hourAgo = {std::time(nullptr) - 3600, 0};
  const timespec times[2] = {hourAgo, hourAgo};
  auto settle = [&] { ASSERT_EQ(utimensat(AT_FDCWD, Path().c_str(), times, 0), 0); };
  Given("[A]\nKey=1\n");
  settle();
  CINIFile ini(Path().c_str());
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 1);
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 1);
  // Same length as the first text and settled to the same times, so neither size nor modification
  // time differs from what was read before; the read must still give 2.
  WriteFile(Path(), "[A]\nKey=2\n");
  settle();
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 2);
  ini.WriteString("A", "Key", "3");
  // A write through the object must reach the disk, as a fresh CINIFile on the path reads 3.
  EXPECT_EQ(CINIFile(Path().c_str()).GetInt("A", "Key", 0), 3);
  ASSERT_EQ(unlink(Path().c_str()), 0);
  // Once the file is gone, reads give the default 0 instead of any earlier value.
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 0);
}

// Inside one lookup pass the file is looked at once: the daemon's own
// writes are still seen at once, every kind of them, while an edit by hand
// is seen from the first read after the pass.
TEST_F(IniTest, ALookupPassSeesOwnWritesAtOnceAndHandEditsAfterIt) {
  const timespec hourAgo = {std::time(nullptr) - 3600, 0};
  const timespec times[2] = {hourAgo, hourAgo};
  auto settle = [&] { ASSERT_EQ(utimensat(AT_FDCWD, Path().c_str(), times, 0), 0); };
  Given("[A]\nKey=1\n[B]\nOther=x\n");
  settle();
  CINIFile ini(Path().c_str());
  {
    // While this pass lives, the hand edit that follows is not seen and Key stays 1, but every
    // write made through a CINIFile, this one or another on the same path, is seen at once.
    ini::LookupPass pass;
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 1);
    WriteFile(Path(), "[A]\nKey=2\n[B]\nOther=x\n");
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 1);
    ini.WriteString("A", "Key", "3");
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 3);
    settle();
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 3);
    // A write through a second object on the same path, made inside the pass, is also seen by ini.
    CINIFile(Path().c_str()).WriteInt("A", "Key", 4);
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 4);
    ini.DeleteSection("B");
    EXPECT_EQ(ini.GetString("B", "Other", "gone"), "gone");
    ini.ReplaceSection("B", {{"Other", "y"}});
    EXPECT_EQ(ini.GetString("B", "Other", ""), "y");
    settle();
    {
      // A nested pass opened while the outer one lives still sees what ReplaceSection wrote.
      ini::LookupPass nested;
      EXPECT_EQ(ini.GetString("B", "Other", ""), "y");
    }
    // This hand edit comes inside the outer pass, so Key reads 4 until the pass's scope closes and
    // 5 after it.
    WriteFile(Path(), "[A]\nKey=5\n");
    settle();
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 4);
  }
  EXPECT_EQ(ini.GetInt("A", "Key", 0), 5);
  {
    // A new pass looks at the file once, on its first read, so the edit made after the pass began
    // but before that read is seen.
    ini::LookupPass next;
    WriteFile(Path(), "[A]\nKey=6\n");
    settle();
    EXPECT_EQ(ini.GetInt("A", "Key", 0), 6);
  }
}

// Which writer a table row calls; kWriteInt turns the row's value text into an int with std::stoi
// first.
enum class Op { kWrite, kWriteInt, kDelete };

struct WriteCase {
  const char* what;
  const char* before;  // null: no file
  Op op;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// The rows fix the exact text the writers leave. A new key goes after the section's last line and
// before the next header. A WriteString that changes the file drops the empty lines, both the one
// in [A] and the one after [B] in the first row. A replaced line is rewritten as key=value with an
// LF, a missing section is appended, and a last line without a line end gets one. DeleteSection
// removes every copy of the section, with all of its lines up to the next header, and leaves the
// file untouched when the section is missing.
const WriteCase kWriteCases[] = {
    {"new key goes before the next header; empty lines go", "[A]\nx=1\n\n[B]\ny=2\n\n", Op::kWrite,
     "A", "k", "v", "[A]\nx=1\nk=v\n[B]\ny=2\n"},
    {"replaces the value", "[A]\nk=old\nz=1\n", Op::kWrite, "A", "k", "new", "[A]\nk=new\nz=1\n"},
    {"replaces a key written in another case", "[A]\nKEY=old\n", Op::kWrite, "A", "key", "new",
     "[A]\nkey=new\n"},
    {"a key with blanks before = is replaced", "[A]\nk =old\n[B]\n", Op::kWrite, "A", "k", "new",
     "[A]\nk=new\n[B]\n"},
    {"the key written twice: the first, which is read, is replaced", "[A]\nk \t=1\nk=2\n",
     Op::kWrite, "A", "k", "9", "[A]\nk=9\nk=2\n"},
    {"a line starting CR [ ends the section, as for the reads", "[A]\nx=1\n\r[B]\nk=2\n",
     Op::kWrite, "A", "k", "9", "[A]\nx=1\nk=9\n\r[B]\nk=2\n"},
    {"missing section is appended", "[A]\nx=1\n", Op::kWrite, "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
    {"missing file is created", nullptr, Op::kWrite, "B", "k", "v", "[B]\nk=v\n"},
    {"section header in another case", "[web server]\n", Op::kWrite, "Web Server", "Port", "80",
     "[web server]\nPort=80\n"},
    {"last line without line end, same section", "[A]\nx=1", Op::kWrite, "A", "k", "v",
     "[A]\nx=1\nk=v\n"},
    {"last line without line end, new section", "[A]\nx=1", Op::kWrite, "B", "k", "v",
     "[A]\nx=1\n[B]\nk=v\n"},
    {"exact section name", "[API2]\nPort=1\n", Op::kWrite, "API", "Port", "2",
     "[API2]\nPort=1\n[API]\nPort=2\n"},
    {"an indented header does not end the section", "[A]\n  [B]\nx=1\n", Op::kWrite, "A", "k", "v",
     "[A]\n  [B]\nx=1\nk=v\n"},
    {"only the first copy of a section changes", "[A]\nk=1\n[A]\nk=2\n", Op::kWrite, "A", "k", "9",
     "[A]\nk=9\n[A]\nk=2\n"},
    {"CR LF lines are kept, the new line has LF", "[A]\r\nk=old\r\nz=1\r\n", Op::kWrite, "A", "k",
     "new", "[A]\r\nk=new\nz=1\r\n"},
    {"empty value", "[A]\nk=1\n", Op::kWrite, "A", "k", "", "[A]\nk=\n"},
    {"WriteInt", "[A]\n", Op::kWriteInt, "A", "k", "-5", "[A]\nk=-5\n"},
    {"delete a middle section; empty lines elsewhere stay", "[A]\na=1\n\n[B]\nb=2\n\n[C]\nc=3\n",
     Op::kDelete, "B", nullptr, nullptr, "[A]\na=1\n\n[C]\nc=3\n"},
    {"delete the last section", "[A]\na=1\n[B]\nb=2\n\nc\n", Op::kDelete, "B", nullptr, nullptr,
     "[A]\na=1\n"},
    {"delete a section in another case", "[A]\na=1\n[bee]\nb=2\n", Op::kDelete, "BEE", nullptr,
     nullptr, "[A]\na=1\n"},
    {"delete a missing section", "[A]\na=1\n\n", Op::kDelete, "B", nullptr, nullptr, "[A]\na=1\n\n"},
    {"delete matches exactly", "[API2]\nx=1\n[API]\ny=2\n", Op::kDelete, "API", nullptr, nullptr,
     "[API2]\nx=1\n"},
    {"delete every copy", "[A]\n1\n[B]\n[A]\n2\n", Op::kDelete, "A", nullptr, nullptr, "[B]\n"},
};

// Every row starts from no file or from its before text and compares the whole result; the second
// check needs exactly one name in the directory, so no temporary file may be left beside the
// settings file.
TEST_F(IniTest, WriteCases) {
  for (const WriteCase& c : kWriteCases) {
    ::unlink(Path().c_str());
    if (c.before != nullptr) Given(c.before);
    CINIFile ini(Path().c_str());
    switch (c.op) {
      case Op::kWrite: ini.WriteString(c.section, c.key, c.value); break;
      case Op::kWriteInt: ini.WriteInt(c.section, c.key, std::stoi(c.value)); break;
      case Op::kDelete: ini.DeleteSection(c.section); break;
    }
    EXPECT_EQ(Contents(), c.after) << c.what;
    EXPECT_EQ(NamesIn(m_dir.Path()).size(), 1u) << c.what << ": a temporary file was left behind";
  }
}

// What a page saves is what the daemon reads next, however the file was
// written by hand: the write goes to the entry and the section copy that
// the reads take.
TEST_F(IniTest, AWriteIsReadBackWhateverTheFileRepeats) {
  // Each text repeats the key or the section, or writes the key with blanks or in another case;
  // the write must land on the entry the reads take, so reading back gives "new", and a key of the
  // same name in [B] keeps its value.
  const char* const files[] = {
      "[A]\nk =old\n",
      "[A]\nk=old\nk=older\n",
      "[A]\nK\t= old\nk=older\n[A]\nk=oldest\n",
      "[B]\nk=b\n[A]\nx=1\n[A]\nk=second copy\n",
      "[A]\r\nk =old\r\nk=older\r\n",
  };
  for (const char* file : files) {
    Given(file);
    CINIFile ini(Path().c_str());
    ini.WriteString("A", "k", "new");
    EXPECT_EQ(ini.GetString("A", "k", "d"), "new") << file << "\n->\n" << Contents();
    EXPECT_EQ(ini.GetString("B", "k", "d"), std::string(file).find("[B]") != std::string::npos ? "b" : "d");
  }
}

// 255 characters fill the read limit with nothing left over; the line end must still close the
// line, so y=2 stays a line of its own both in the rewritten text and for the read.
TEST_F(IniTest, LineOf255CharactersIsNotMergedWithTheNext) {
  const std::string line255 = "x=" + std::string(253, 'a');
  ASSERT_EQ(line255.size(), 255u);
  Given("[A]\n" + line255 + "\ny=2\n");
  CINIFile ini(Path().c_str());
  ini.WriteString("A", "z", "3");
  EXPECT_EQ(Contents(), "[A]\n" + line255 + "\ny=2\nz=3\n");
  EXPECT_EQ(ini.GetString("A", "y", "d"), "2");
}

// A line of 5005 characters, far past the read limit, must be copied whole when another section is
// rewritten, not cut to what the reads take.
TEST_F(IniTest, LongLinesSurviveARewriteWhole) {
  const std::string line = "long=" + std::string(5000, 'q');
  Given("[A]\n" + line + "\n[B]\nb=1\n");
  CINIFile(Path().c_str()).WriteString("B", "b", "2");
  EXPECT_EQ(Contents(), "[A]\n" + line + "\n[B]\nb=2\n");
}

struct RefusedCase {
  const char* what;
  Op op;
  const char* section;
  const char* key;
  const char* value;
};

// Each row would break the line structure, with a CR or LF anywhere, a ] in a section, an = in a
// key or a key starting with [, or it passes a null; the writer must refuse it and leave the file
// alone.
const RefusedCase kRefusedCases[] = {
    {"LF in the value", Op::kWrite, "A", "k", "v\n[Evil]\nx=1"},
    {"CR in the value", Op::kWrite, "A", "k", "v\r"},
    {"LF in the key", Op::kWrite, "A", "k\nEvil", "v"},
    {"CR in the key", Op::kWrite, "A", "\rk", "v"},
    {"LF in the section", Op::kWrite, "A]\n[B", "k", "v"},
    {"CR in the section", Op::kWrite, "A\r", "k", "v"},
    {"bracket in the section", Op::kWrite, "A]B", "k", "v"},
    {"equals sign in the key", Op::kWrite, "A", "k=j", "v"},
    {"key that looks like a section", Op::kWrite, "A", "[B]", "v"},
    {"delete with a bracket in the section", Op::kDelete, "B]", nullptr, nullptr},
    {"no section", Op::kWrite, nullptr, "k", "v"},
    {"no key", Op::kWrite, "A", nullptr, "v"},
    {"no value", Op::kWrite, "A", "k", nullptr},
    {"delete with LF in the section", Op::kDelete, "A\n", nullptr, nullptr},
    {"delete without a section", Op::kDelete, nullptr, nullptr, nullptr},
};

TEST_F(IniTest, WritersRefuseLineEndsAndLeaveTheFileAsItWas) {
  const std::string before = "[A]\nk=1\n\n[B]\nx=2\n";
  // The file, the trace capture and the watch are made afresh for each row, so every refusal is
  // traced and counted on its own.
  for (const RefusedCase& c : kRefusedCases) {
    Given(before);
    TraceCapture trace(m_dir.File("trace.txt"));
    CINIWriteWatch watch;
    CINIFile ini(Path().c_str());
    if (c.op == Op::kWrite) {
      ini.WriteString(c.section, c.key, c.value);
    } else {
      ini.DeleteSection(c.section);
    }
    EXPECT_EQ(Contents(), before) << c.what;
    EXPECT_NE(trace.Text().find("T1:Refused to write ini"), std::string::npos) << c.what;
    EXPECT_FALSE(watch.AllWritten()) << c.what;
    EXPECT_FALSE(watch.FirstFailure().empty()) << c.what;
  }
}

// A watch counts the failed writes made while it lives, through any CINIFile. Nested watches both
// count them, and a watch made after failures starts clean. A write that changes nothing, or
// deletes a missing section, is no failure.
TEST_F(IniTest, AWriteWatchSeesTheWritesOfItsOwnLifeOnly) {
  Given("[A]\nk=1\n");
  CINIFile ini(Path().c_str());
  ini.WriteString("A", "bad", "v\nx=1");   // before any watch: seen by none
  CINIWriteWatch outer;
  ini.WriteString("A", "k", "2");
  ini.WriteString("A", "k", "2");   // no change: nothing to write, nothing failed
  ini.DeleteSection("Absent");
  EXPECT_TRUE(outer.AllWritten()) << outer.FirstFailure();
  {
    CINIWriteWatch inner;
    ini.WriteString("A", "k", "3\r");
    ini.WriteString("B]", "k", "4");
    // Both the CR in the value and the ] in the section are refused; the first failure is
    // described by section in brackets and then key.
    EXPECT_EQ(inner.Failures(), 2u);
    EXPECT_NE(inner.FirstFailure().find("value of [A] k"), std::string::npos)
        << inner.FirstFailure();
  }
  ini.WriteString("A", "k", "5");
  // The outer watch also counted the two failures made while the inner one lived, and its first
  // failure is the same one.
  EXPECT_EQ(outer.Failures(), 2u);
  EXPECT_NE(outer.FirstFailure().find("value of [A] k"), std::string::npos) << outer.FirstFailure();
  CINIWriteWatch later;
  EXPECT_TRUE(later.AllWritten());
  // Only the valid writes reached the file.
  EXPECT_EQ(Contents(), "[A]\nk=5\n");
}

// A rewrite keeps the permission bits and, when run as root, the owner and group set here; without
// root the chown step and the owner checks are skipped.
TEST_F(IniTest, RewriteKeepsModeAndOwner) {
  Given("[A]\nk=1\n");
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Path().c_str(), 4321, 4322), 0);
  }
  CINIFile(Path().c_str()).WriteString("A", "k", "2");
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  EXPECT_EQ(Contents(), "[A]\nk=2\n");
}

TEST_F(IniTest, NewFileGetsTheUsualModeUnderTheUmask) {
  // The umask 027 clears group write and every bit for others, so the new file must end at 0640;
  // the old umask is put back at once so that later tests are not affected.
  mode_t old = ::umask(027);
  CINIFile(Path().c_str()).WriteString("A", "k", "1");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Writing through a symbolic link must change the target and leave the link itself in place; lstat
// looks at the link, and ReadFile follows it to the target.
TEST_F(IniTest, RewriteThroughASymbolicLinkKeepsTheLink) {
  const std::string target = m_dir.File("real.ini");
  WriteFile(target, "[A]\nk=1\n");
  ASSERT_EQ(::symlink(target.c_str(), Path().c_str()), 0);
  CINIFile(Path().c_str()).WriteString("A", "k", "2");
  struct stat st;
  ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "[A]\nk=2\n");
}

// With a directory at the settings path, the write fails instead of replacing it: the directory
// stays, the failure is traced, and the watch records a failure whose text contains "cannot be".
TEST_F(IniTest, AFileThatIsNotRegularIsNotReplaced) {
  ASSERT_EQ(::mkdir(Path().c_str(), 0755), 0);
  TraceCapture trace(m_dir.File("trace.txt"));
  CINIWriteWatch watch;
  CINIFile(Path().c_str()).WriteString("A", "k", "1");
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(trace.Text().find("T1:Failed to write ini"), std::string::npos) << trace.Text();
  EXPECT_FALSE(watch.AllWritten());
  EXPECT_NE(watch.FirstFailure().find("cannot be"), std::string::npos) << watch.FirstFailure();
}

}  // namespace
