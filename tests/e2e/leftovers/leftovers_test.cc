// The real daemon, started where a killed predecessor left the temporary
// files of interrupted rewrites (the settings file's and the user
// database's): it removes those, and nothing else.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DaemonLauncher.h"

namespace quellor {
namespace test {
namespace {

constexpr int kServeBoundMs = 20000;

TEST(DaemonStartUp, LeftoverTemporaryFilesOfInterruptedRewritesAreRemoved) {
  DaemonLauncher daemon;
  const ScratchDir& dir = daemon.Dir();
  const std::vector<std::string> leftovers = {".Quellor.ini.Ab12Cd", ".Quellor.ini.XXXXXX",
                                              ".umconfig.txt.q9Z8y7"};
  // Names of other patterns, and a link of the pattern: not the daemon's.
  const std::vector<std::string> kept = {".Quellor.ini.bad", "Quellor.ini.Ab12Cd",
                                         ".Quellor.ini.Ab12C", ".Quellor.ini.Ab12Cd.x",
                                         ".Other.ini.Ab12Cd", "Quellor.ini~"};
  for (const std::string& name : leftovers) dir.Write(name, "[Comms]\nPort=half a rewr");
  for (const std::string& name : kept) dir.Write(name, "someone else's\n");
  dir.Write("elsewhere", "precious\n");
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File(".Quellor.ini.LnK000").c_str()), 0);

  daemon.Ini().Set("Debug", "On", "1").Set("Debug", "Level", "2");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();

  for (const std::string& name : leftovers) {
    EXPECT_FALSE(dir.Exists(name)) << name;
    EXPECT_NE(daemon.TraceFile().find(dir.File(name)), std::string::npos)
        << "the removal of " << name << " is not in the trace\n"
        << daemon.TraceFile();
  }
  for (const std::string& name : kept) EXPECT_EQ(dir.Read(name), "someone else's\n") << name;
  EXPECT_TRUE(dir.Exists(".Quellor.ini.LnK000"));
  EXPECT_EQ(dir.Read("elsewhere"), "precious\n");
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
}  // namespace test
}  // namespace quellor
