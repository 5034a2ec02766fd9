// Every setting with its default, its round trip through the INI file, and
// the limits and errors of the log settings.
#include "Settings.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "MessageHost.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::ScratchDir;

class SettingsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before settings is given its file and
  // base directory. The body then creates Quellor.ini empty, and each test starts from an empty
  // file.
  SettingsTest() : settings(dir.File("Quellor.ini"), dir.Path() + "/") {
    dir.Write("Quellor.ini", "");
  }
  // Reads the file's raw text, so tests can check the exact lines the setters wrote.
  std::string Ini() const { return dir.Read("Quellor.ini"); }

  MessageHost host;
  ScratchDir dir{"quellor-settings"};
  // Must stay declared after dir, because its initializer uses dir.File and dir.Path.
  CQuellorSettings settings;
};

TEST_F(SettingsTest, DefaultsOfAnEmptyFile) {
  std::string base = dir.Path() + "/";
  EXPECT_EQ(settings.GetAPIPort(), 8888);
  EXPECT_EQ(settings.GetWebPort(), 80);
  EXPECT_EQ(settings.GetRefreshRate(), 15u);
  EXPECT_EQ(settings.GetBaudRate(), 9600u);
  EXPECT_EQ(settings.GetCommPort(), "/dev/ttyS0");
  // When the key is unset, the poll interval returns the value it was passed as its default.
  EXPECT_EQ(settings.GetUPSPollInterval(1000), 1000u);
  EXPECT_EQ(settings.GetUPSPollInterval(10000), 10000u);
  EXPECT_FALSE(settings.IsUPSContactClosure());
  EXPECT_TRUE(settings.IsLoggingEnabled());
  EXPECT_EQ(settings.GetLoggingInterval(), 15u);
  // With size limits of 0 and time limits of 30, an empty file limits the logs by age only.
  EXPECT_EQ(settings.GetLimitDataLogSize(), 0u);
  EXPECT_EQ(settings.GetLimitEventLogSize(), 0u);
  EXPECT_EQ(settings.GetLimitDataLogTime(), 30u);
  EXPECT_EQ(settings.GetLimitEventLogTime(), 30u);
  EXPECT_EQ(settings.GetDataLogMaxFiles(), 10);
  EXPECT_EQ(settings.GetEventLogMaxFiles(), 10);
  EXPECT_EQ(settings.GetSMTPAddress(), "");
  EXPECT_EQ(settings.GetLogNamePrefix(), "");
  EXPECT_EQ(settings.GetWebDir(), base + "Web");
  EXPECT_FALSE(settings.IsDebugOn());
  EXPECT_EQ(settings.GetDebugLevel(), 2);
  // Reading wrote nothing.
  EXPECT_EQ(Ini(), "");
}

// A file that does not exist reads the same as an empty one: every getter gives its default.
TEST_F(SettingsTest, DefaultsWithoutAnyFile) {
  CQuellorSettings missing(dir.File("none.ini"), dir.Path() + "/");
  EXPECT_EQ(missing.GetWebPort(), 80);
  EXPECT_EQ(missing.GetBaudRate(), 9600u);
  EXPECT_TRUE(missing.IsLoggingEnabled());
}

struct RoundTrip {
  const char* name;
  // set takes a const reference, so the setters are const methods: they write through to the file
  // instead of changing members.
  std::function<void(const CQuellorSettings&)> set;
  std::function<std::string(const CQuellorSettings&)> get;
  const char* expected;
  const char* line;  // as the INI file holds it
};

// Setters run in turn against one file, and each check looks for its line as a substring. A
// section header is checked only where the case's line includes it, as "[API]\nPort=9999\n" does.
TEST_F(SettingsTest, SettersRoundTripThroughTheFile) {
  const RoundTrip cases[] = {
      {"api port", [](auto& s) { s.SetAPIPort(9999); }, [](auto& s) { return std::to_string(s.GetAPIPort()); }, "9999", "[API]\nPort=9999\n"},
      {"web port", [](auto& s) { s.SetWebPort(8080); }, [](auto& s) { return std::to_string(s.GetWebPort()); }, "8080", "[Web Server]\nPort=8080\n"},
      {"refresh", [](auto& s) { s.SetRefreshRate(60); }, [](auto& s) { return std::to_string(s.GetRefreshRate()); }, "60", "Refresh Rate=60\n"},
      {"baud", [](auto& s) { s.SetBaudRate(2400); }, [](auto& s) { return std::to_string(s.GetBaudRate()); }, "2400", "[Comms]\nBaud Rate=2400\n"},
      {"port", [](auto& s) { s.SetCommPort("/dev/ttyUSB0"); }, [](auto& s) { return s.GetCommPort(); }, "/dev/ttyUSB0", "Port=/dev/ttyUSB0\n"},
      {"contact", [](auto& s) { s.SetUPSContactClosure(true); }, [](auto& s) { return std::to_string(s.IsUPSContactClosure()); }, "1", "Contact Closure UPS=1\n"},
      {"logging", [](auto& s) { s.SetLoggingEnabled(false); }, [](auto& s) { return std::to_string(s.IsLoggingEnabled()); }, "0", "Logging Enabled=0\n"},
      {"interval", [](auto& s) { s.SetLoggingInterval(5); }, [](auto& s) { return std::to_string(s.GetLoggingInterval()); }, "5", "Logging Interval=5\n"},
      {"data size", [](auto& s) { s.SetLimitDataLogSize(7); }, [](auto& s) { return std::to_string(s.GetLimitDataLogSize()); }, "7", "Limit Data Log Size=7\n"},
      {"event size", [](auto& s) { s.SetLimitEventLogSize(8); }, [](auto& s) { return std::to_string(s.GetLimitEventLogSize()); }, "8", "Limit Event Log Size=8\n"},
      {"data days", [](auto& s) { s.SetLimitDataLogTime(3); }, [](auto& s) { return std::to_string(s.GetLimitDataLogTime()); }, "3", "Limit Data Log Time=3\n"},
      {"event days", [](auto& s) { s.SetLimitEventLogTime(4); }, [](auto& s) { return std::to_string(s.GetLimitEventLogTime()); }, "4", "Limit Event Log Time=4\n"},
      {"smtp", [](auto& s) { s.SetSMTPAddress("mail.example"); }, [](auto& s) { return s.GetSMTPAddress(); }, "mail.example", "SMTP Address=mail.example\n"},
      {"prefix", [](auto& s) { s.SetLogNamePrefix("Kel_S"); }, [](auto& s) { return s.GetLogNamePrefix(); }, "Kel_S", "Log Name Prefix=Kel_S\n"},
  };
  for (const RoundTrip& c : cases) {
    c.set(settings);
    EXPECT_EQ(c.get(settings), c.expected) << c.name;
    // Ini() is read again after every setter, and a failure prints the whole file.
    EXPECT_NE(Ini().find(c.line), std::string::npos) << c.name << "\n" << Ini();
  }
  // A second object over the same file sees every value: nothing is cached.
  CQuellorSettings again(dir.File("Quellor.ini"), dir.Path() + "/");
  // 2400 is left from the "baud" case and "Kel_S" from the last case, both read back through a new
  // object.
  EXPECT_EQ(again.GetBaudRate(), 2400u);
  EXPECT_EQ(again.GetLogNamePrefix(), "Kel_S");
}

// The hand-written section and key are in lower case, so lookups ignore case. Because the read
// follows the rewrite, nothing from the first read was kept.
TEST_F(SettingsTest, ValuesChangedByHandTakeEffectOnTheNextRead) {
  EXPECT_EQ(settings.GetBaudRate(), 9600u);
  dir.Write("Quellor.ini", "[comms]\nbaud rate=1200\n");
  EXPECT_EQ(settings.GetBaudRate(), 1200u);
}

// Only the low 16 bits are kept: 70000 & 0xffff is 4464, and 65536 becomes 0.
TEST_F(SettingsTest, PortsKeepSixteenBits) {
  dir.Write("Quellor.ini", "[API]\nPort=70000\n[Web Server]\nPort=65536\n");
  EXPECT_EQ(settings.GetAPIPort(), 70000 & 0xffff);
  EXPECT_EQ(settings.GetWebPort(), 0);
}

// A number with a unit or trailing text is read as the key's default,
// never as the digits it starts with; a whole number outside the key's
// range is read as before.
TEST_F(SettingsTest, NumbersThatAreNotWholeAreReadAsTheirDefault) {
  typedef std::function<std::string(const CQuellorSettings&)> Getter;
  // Wraps a getter of any return type in a Getter that prints it with std::to_string, so bool
  // results compare as "0" or "1".
  const auto number = [](auto get) {
    return Getter([get](const CQuellorSettings& s) { return std::to_string(get(s)); });
  };
  const Getter timeLimit = number([](const CQuellorSettings& s) { return s.GetCommandTimeLimitSeconds(); });
  const Getter baud = number([](const CQuellorSettings& s) { return s.GetBaudRate(); });
  const Getter interval = number([](const CQuellorSettings& s) { return s.GetLoggingInterval(); });
  const Getter refresh = number([](const CQuellorSettings& s) { return s.GetRefreshRate(); });
  const Getter poll = number([](const CQuellorSettings& s) { return s.GetUPSPollInterval(1000); });
  const Getter closure = number([](const CQuellorSettings& s) { return s.IsUPSContactClosure(); });
  const Getter logging = number([](const CQuellorSettings& s) { return s.IsLoggingEnabled(); });
  const Getter debugOn = number([](const CQuellorSettings& s) { return s.IsDebugOn(); });
  const Getter level = number([](const CQuellorSettings& s) { return s.GetDebugLevel(); });
  const Getter traceSize = number([](const CQuellorSettings& s) { return s.GetTraceFileSizeMB(); });
  const Getter clients = number([](const CQuellorSettings& s) { return s.GetAPIMaxConnectionsPerAddress(); });
  const Getter days = number([](const CQuellorSettings& s) { return s.GetLimitEventLogTime(); });
  const Getter files = number([](const CQuellorSettings& s) { return s.GetDataLogMaxFiles(); });
  // Out-of-range whole numbers go different ways per key. Command Time Limit 0 or 86401 gives 120
  // and Max Connections 0 gives 16, yet Debug Level 7 gives 3 and -2 gives 0, and Trace File Size
  // 5000 gives 1024. Contact Closure 2 reads as on, an inline "; off" makes Logging Enabled its
  // default, and a trailing space after Debug On's 1 is accepted.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    const Getter* get;
    const char* expected;
  } cases[] = {
      {"Server", "Command Time Limit", "2m", &timeLimit, "120"},
      {"Server", "Command Time Limit", "300", &timeLimit, "300"},
      {"Server", "Command Time Limit", "0", &timeLimit, "120"},
      {"Server", "Command Time Limit", "86401", &timeLimit, "120"},
      {"Comms", "Baud Rate", "2400bps", &baud, "9600"},
      {"Comms", "Baud Rate", "fast", &baud, "9600"},
      {"Comms", "Baud Rate", "2400", &baud, "2400"},
      {"Server", "Logging Interval", "15min", &interval, "15"},
      {"Server", "Logging Interval", "", &interval, "15"},
      {"Server", "Logging Interval", "0", &interval, "0"},
      {"Web Server", "Refresh Rate", "abc", &refresh, "15"},
      {"Web Server", "Refresh Rate", "30s", &refresh, "15"},
      {"Web Server", "Refresh Rate", "0", &refresh, "0"},
      {"Comms", "UPSPollInterval", "500ms", &poll, "1000"},
      {"Comms", "UPSPollInterval", "500", &poll, "500"},
      {"Server", "Contact Closure UPS", "1x", &closure, "0"},
      {"Server", "Contact Closure UPS", "2", &closure, "1"},
      {"Server", "Logging Enabled", "0 ; off", &logging, "1"},
      {"Debug", "On", "1 ", &debugOn, "1"},
      {"Debug", "On", "1x", &debugOn, "0"},
      {"Debug", "Level", "7", &level, "3"},
      {"Debug", "Level", "-2", &level, "0"},
      {"Debug", "Level", "3rd", &level, "2"},
      {"Debug", "Trace File Size", "5000", &traceSize, "1024"},
      {"Debug", "Trace File Size", "0", &traceSize, "10"},
      {"Debug", "Trace File Size", "20MB", &traceSize, "10"},
      {"API", "Max Connections Per Address", "0", &clients, "16"},
      {"API", "Max Connections Per Address", "4 per address", &clients, "16"},
      {"Server", "Limit Event Log Time", "7d", &days, "30"},
      {"Server", "Data Log File Count", "5 files", &files, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.section + "] " + c.key + "=" + c.value);
    // Each case rewrites the whole file with one key, so every other setting reads as its default.
    dir.Write("Quellor.ini", std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
    EXPECT_EQ((*c.get)(settings), c.expected);
  }
}

TEST_F(SettingsTest, LogFileCountMustLieBetweenOneAndTen) {
  // Both counts throw this same text for 0, 11 and -1, and the bounds 1 and 10 themselves are
  // accepted.
  const char kError[] = "Error: A log file count must lie between 1 and 10.\n";
  struct Case {
    const char* value;
    int expected;  // 0: throws
  } cases[] = {{"0", 0}, {"11", 0}, {"-1", 0}, {"1", 1}, {"10", 10}, {"5", 5}};
  for (const Case& c : cases) {
    dir.Write("Quellor.ini", std::string("[Server]\nData Log File Count=") + c.value +
                                 "\nEvent Log File Count=" + c.value + "\n");
    if (c.expected == 0) {
      // THROWN_TEXT gives the message that the getter call throws, compared in full with kError.
      EXPECT_EQ(THROWN_TEXT(settings.GetDataLogMaxFiles()), kError) << c.value;
      EXPECT_EQ(THROWN_TEXT(settings.GetEventLogMaxFiles()), kError) << c.value;
    } else {
      EXPECT_EQ(settings.GetDataLogMaxFiles(), c.expected);
      EXPECT_EQ(settings.GetEventLogMaxFiles(), c.expected);
    }
  }
}

TEST_F(SettingsTest, LogPathIsCreatedAndWrittenBack) {
  // With no path set, the log directories default to the base directory plus "DataLog" and
  // "EventLog". The getter creates the directory and writes the absolute path back into the file.
  std::string data = settings.GetDataLogPath();
  std::string events = settings.GetEventLogPath();
  EXPECT_EQ(data, dir.File("DataLog"));
  EXPECT_EQ(events, dir.File("EventLog"));
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(Ini().find("Data Log Path=" + data + "\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("Event Log Path=" + events + "\n"), std::string::npos) << Ini();
}

// A file written by a daemon started as ./Quellor may hold relative paths:
// they mean the program directory, whatever the working directory is now.
TEST_F(SettingsTest, RelativePathsAreTakenFromTheProgramDirectory) {
  // A relative path is resolved against the base directory passed to the constructor, and a
  // leading "./" is dropped: "./DataLog" becomes dir.File("DataLog").
  dir.Write("Quellor.ini",
            "[Server]\nData Log Path=./DataLog\nEvent Log Path=logs/events\n"
            "Web Directory=./Web\n");
  ::mkdir(dir.File("logs").c_str(), 0755);
  // The logs directory is made before this read, so the event log path's parent already exists.
  EXPECT_EQ(settings.GetDataLogPath(), dir.File("DataLog"));
  EXPECT_EQ(settings.GetEventLogPath(), dir.File("logs/events"));
  EXPECT_EQ(settings.GetWebDir(), dir.File("Web"));
  // What is written back no longer depends on the working directory.
  EXPECT_NE(Ini().find("Data Log Path=" + dir.File("DataLog") + "\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("Event Log Path=" + dir.File("logs/events") + "\n"), std::string::npos)
      << Ini();
}

TEST_F(SettingsTest, LogPathThatCannotBeCreatedThrows) {
  dir.Write("file", "x");
  // The parent of this path is a regular file, so the directory cannot be made, and the message
  // quotes the full path.
  std::string bad = dir.File("file") + "/DataLog";
  dir.Write("Quellor.ini", "[Server]\nData Log Path=" + bad + "\n");
  EXPECT_EQ(THROWN_TEXT(settings.GetDataLogPath()),
            "Error: The log directory " + bad + " cannot be created.\n");
}

TEST_F(SettingsTest, WebDirectoryIsCutTo255Characters) {
  std::string longDir = "/" + std::string(300, 'w');
  // WriteString puts the raw value in the file without a length check, so the cut happens in
  // GetWebDir. The 301-character value reads back as its first 255 characters.
  settings.WriteString("Server", "Web Directory", longDir.c_str());
  EXPECT_EQ(settings.GetWebDir(), longDir.substr(0, 255));
}

TEST_F(SettingsTest, DebugSwitchIsOnOnlyForOne) {
  // Any value but exactly "1" leaves debugging off, including other nonzero numbers and "yes".
  for (const char* on : {"0", "2", "yes", "-1"}) {
    dir.Write("Quellor.ini", std::string("[Debug]\nOn=") + on + "\n");
    EXPECT_FALSE(settings.IsDebugOn()) << on;
  }
  dir.Write("Quellor.ini", "[Debug]\nOn=1\nLevel=0\n");
  EXPECT_TRUE(settings.IsDebugOn());
  // An explicit level of 0 is kept rather than replaced by the default level of 2.
  EXPECT_EQ(settings.GetDebugLevel(), 0);
}

}  // namespace
