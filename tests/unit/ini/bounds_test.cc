// Writes made for clients stay within their bounds, and a settings file
// that stops reading while the daemon runs leaves the settings last read
// in force.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "INIFile.h"
#include "INIFileStore.h"
#include "support/CountOf.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

namespace {

using quellor::test::ReadFile;
using quellor::test::ScratchDir;
using quellor::test::TraceCapture;
using quellor::test::WriteFile;
using Result = CINIFile::WriteResult;

class IniBoundsTest : public ::testing::Test {
 protected:
  std::string Path() const { return m_dir.File("Quellor.ini"); }
  void Given(const std::string& content) { WriteFile(Path(), content); }
  std::string Contents() const { return ReadFile(Path()); }

  ScratchDir m_dir{"quellor-ini-bounds"};
};

struct BoundsCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  std::string value;
  Result expected;
};

TEST_F(IniBoundsTest, BoundedWriteCases) {
  const CINIFile::WriteBounds bounds{3, 200};
  const std::string full = "[viewer]\nPreference0=a\nPreference1=b\n; a note=x\nPreference2=c\n";
  const std::vector<BoundsCase> cases = {
      {"a key beyond the section's count", full, "viewer", "Extra", "v", Result::kRefused},
      {"a key the full section has", full, "viewer", "preference1", "new", Result::kWritten},
      {"the count is the section's own", full, "other", "Extra", "v", Result::kWritten},
      {"a new section", "", "viewer", "Preference0", "v", Result::kWritten},
      {"past the file's bound", full, "viewer", "Preference0", std::string(150, 'x'), Result::kFull},
      {"a file past its bound may shrink", full + "[big]\nk=" + std::string(300, 'x') + "\n", "viewer",
       "Preference0", "", Result::kWritten},
      {"nor grow any further", full + "[big]\nk=" + std::string(300, 'x') + "\n", "viewer",
       "Preference0", "ab", Result::kFull},
      {"a name that would not read back", full, "viewer", "k=v", "x", Result::kRefused},
  };
  for (const BoundsCase& c : cases) {
    Given(c.content);
    CINIWriteWatch watch;
    const Result result =
        CINIFile(Path().c_str()).WriteBoundedString(c.section, c.key, c.value.c_str(), bounds);
    EXPECT_EQ(result, c.expected) << c.what;
    if (c.expected == Result::kWritten) {
      EXPECT_EQ(CINIFile(Path().c_str()).GetString(c.section, c.key, "none"), c.value) << c.what;
    } else {
      EXPECT_EQ(Contents(), c.content) << c.what;
      EXPECT_FALSE(watch.AllWritten()) << c.what;
    }
  }
}

// The file is made larger than can be read (as a runaway writer or a wrong
// copy would) while the daemon runs: the settings in force stay, writes
// are refused and leave it alone, and once it reads again it is read.
TEST_F(IniBoundsTest, AFileThatCannotBeReadAgainKeepsTheSettingsLastRead) {
  TraceCapture trace(m_dir.File("trace.txt"));
  Given("[Low Battery]\nOSShutdown_Enabled=true\n");
  CINIFile ini(Path().c_str());
  ASSERT_EQ(ini.GetString("Low Battery", "OSShutdown_Enabled", "false"), "true");

  ASSERT_EQ(::truncate(Path().c_str(), static_cast<off_t>(ini::kMaxFileSize) + 1), 0);
  EXPECT_EQ(ini.GetString("Low Battery", "OSShutdown_Enabled", "false"), "true");
  EXPECT_EQ(ini.GetString("Low Battery", "OSShutdown_Enabled", "false"), "true");
  EXPECT_EQ(ini.WriteBoundedString("viewer", "Preference0", "x", {32, 1024 * 1024}), Result::kFailed);
  EXPECT_EQ(quellor::test::CountOf(trace.Text(), "cannot be read again"), 1) << trace.Text();
  EXPECT_NE(trace.Text().find("Too large " + Path()), std::string::npos) << trace.Text();

  Given("[Low Battery]\nOSShutdown_Enabled=false\n");
  EXPECT_EQ(ini.GetString("Low Battery", "OSShutdown_Enabled", "true"), "false");
  EXPECT_NE(trace.Text().find("can be read again"), std::string::npos) << trace.Text();

  // A file that is gone is no file: its settings are the defaults.
  ASSERT_EQ(::unlink(Path().c_str()), 0);
  EXPECT_EQ(ini.GetString("Low Battery", "OSShutdown_Enabled", "default"), "default");
}

// What the daemon wrote itself is what stays in force should the file fail
// to read right after.
TEST_F(IniBoundsTest, TheSettingsLastWrittenStayInForce) {
  TraceCapture trace(m_dir.File("trace.txt"));
  Given("[A]\nk=1\n");
  CINIFile ini(Path().c_str());
  ini.WriteString("A", "k", "2");
  ASSERT_EQ(::truncate(Path().c_str(), static_cast<off_t>(ini::kMaxFileSize) + 1), 0);
  EXPECT_EQ(ini.GetInt("A", "k", 0), 2);
}

}  // namespace
