// Connecting to the UPS: driver search, the baud hunt and its reports, the
// poll pacing and a lost connection, with the scriptable test driver on a
// pseudo-terminal.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "PollingFixture.h"

namespace {

using std::chrono::milliseconds;
using std::this_thread::sleep_for;

class ConnectTest : public PollingFixture {};

TEST_F(ConnectTest, HuntFindsAUpsAtAnotherRateAndKeepsThatRate) {
  testups::TheScript().answerBaud = 2400;
  Start();
  ASSERT_TRUE(PollUntilConnected(8000));
  const testups::Script& script = testups::TheScript();
  EXPECT_EQ(script.probes, (std::vector<unsigned>{9600, 9600, 2400}));
  ASSERT_EQ(script.probeTimes.size(), 3u);
  EXPECT_GT(script.probeTimes[1] - script.probeTimes[0], 2000u);

  std::string trace = Traced();
  std::string port = pty.SlavePath();
  EXPECT_EQ(Count(trace, "Connect failed on Port=" + port + " BaudRate=9600. Begin Baud Hunt in 2 secs"), 1)
      << trace;
  EXPECT_EQ(Count(trace, "Baud Hunt failed on Port=" + port + " BaudRate=9600. Continue Baud Hunt in 2 secs"), 1)
      << trace;
  EXPECT_EQ(Count(trace, "End Baud Hunting"), 1);
  EXPECT_EQ(UserReports("Connected to a UPS speaking the TestProtocol protocol on " + port + " at 2400 baud."), 1);
  EXPECT_EQ(app->GetBaudRate(), 2400u);
  EXPECT_EQ(QuellorAppTestPeer::HuntStart(*app), 0u);
  // The table was built on the connection.
  EXPECT_NE(app->LookupVariable(testups::kTemperature), nullptr);
}

TEST_F(ConnectTest, SilentLineIsReportedOnceAndEachExhaustedCycleOnce) {
  testups::TheScript().answerBaud = 0;
  testups::TheScript().bytesWhenWrong = "0";
  Start();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testups::TheScript().probes.size() < 12 && std::chrono::steady_clock::now() < end) {
    Poll();
    sleep_for(milliseconds(20));
  }
  ASSERT_GE(testups::TheScript().probes.size(), 12u);
  EXPECT_EQ(std::vector<unsigned>(testups::TheScript().probes.begin(),
                                  testups::TheScript().probes.begin() + 12),
            (std::vector<unsigned>{9600, 9600, 2400, 1200, 19200, 300, 9600, 2400, 1200, 19200, 300,
                                   9600}));
  std::string port = pty.SlavePath();
  EXPECT_EQ(UserReports("No data was received from the UPS on " + port), 1);
  EXPECT_EQ(UserReports("No response from a UPS on " + port + " at any baud rate."), 1);
  std::string trace = Traced();
  EXPECT_GE(Count(trace, "No data was received from the UPS on " + port), 12);
  EXPECT_EQ(Count(trace, "No response from a UPS on " + port + " at any baud rate."), 2);
}

TEST_F(ConnectTest, UnrecognisedBytesMakeTheExhaustedHuntIndecipherable) {
  testups::TheScript().answerBaud = 0;
  testups::TheScript().bytesWhenWrong = "7";
  Start();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testups::TheScript().probes.size() < 7 && std::chrono::steady_clock::now() < end) {
    Poll();
    sleep_for(milliseconds(20));
  }
  EXPECT_EQ(UserReports("Indecipherable response from a UPS on " + pty.SlavePath()), 1);
  EXPECT_EQ(UserReports("No data was received"), 0);
}

// The second plug-in of each search gets nothing after the first got bytes
// it did not recognise: something answered, so the line is not silent.
TEST_F(ConnectTest, BytesThatOnlyAnEarlierPlugInReceivedStillCount) {
  ini.Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 0;
  testups::TheScript().bytesByProbe = {"7", "0"};
  Start();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testups::TheScript().probes.size() < 14 && std::chrono::steady_clock::now() < end) {
    Poll();
    sleep_for(milliseconds(20));
  }
  ASSERT_GE(testups::TheScript().probes.size(), 14u);
  EXPECT_EQ(app->GetString("LastReadByteCount"), "0");
  EXPECT_EQ(Count(Traced(), "No data was received"), 0) << Traced();
  EXPECT_EQ(UserReports("Indecipherable response from a UPS on " + pty.SlavePath()), 1);
}

// With two plug-ins each poll asks one: the rate has failed only once both
// have, and the search is announced once for the rate, not per plug-in.
TEST_F(ConnectTest, EachPollAsksOnePlugInOfTheRatesSearch) {
  ini.Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 0;
  Start();
  const std::string port = pty.SlavePath();
  const std::string failed = "Connect failed on Port=" + port + " BaudRate=9600. Begin Baud Hunt";
  Poll();
  EXPECT_EQ(testups::TheScript().probes, std::vector<unsigned>{9600});
  EXPECT_EQ(Count(Traced(), failed), 0) << Traced();
  EXPECT_EQ(QuellorAppTestPeer::HuntStart(*app), 0u);

  Poll();
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 9600}));
  const std::string trace = Traced();
  EXPECT_EQ(Count(trace, failed), 1) << trace;
  EXPECT_EQ(Count(trace, "Trying CommPort=" + port + " at BaudRate=9600"), 1) << trace;
  EXPECT_EQ(Count(trace, "Search for UPS Devices with these Dlls"), 1) << trace;
  EXPECT_NE(QuellorAppTestPeer::HuntStart(*app), 0u);
}

TEST_F(ConnectTest, LaterPlugInFindsTheUpsOnTheNextPollWithoutAHunt) {
  ini.Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 9600;
  testups::TheScript().answerFromProbe = 2;
  Start();
  Poll();
  EXPECT_FALSE(app->IsDeviceConnected());
  Poll();
  ASSERT_TRUE(app->IsDeviceConnected());
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 9600}));
  EXPECT_EQ(UserReports("Connected to a UPS speaking the TestProtocol protocol on " +
                        pty.SlavePath() + " at 9600 baud."),
            1);
  EXPECT_EQ(Count(Traced(), "Connect failed"), 0) << Traced();
  EXPECT_EQ(QuellorAppTestPeer::HuntStart(*app), 0u);
}

// A library that does not load costs no probe: it is passed over in the
// pass that reaches it, whether a probe follows or the search ends there.
TEST_F(ConnectTest, LibrariesThatDoNotLoadArePassedOverWithoutAProbe) {
  ini.Set("HBT", "Device_DLL_0", dir.File("libMissing0.so"))
      .Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN)
      .Set("HBT", "Device_DLL_2", dir.File("libMissing2.so"));
  testups::TheScript().answerBaud = 0;
  Start();
  const std::string failed =
      "Connect failed on Port=" + pty.SlavePath() + " BaudRate=9600. Begin Baud Hunt";
  Poll();
  EXPECT_EQ(testups::TheScript().probes, std::vector<unsigned>{9600});
  EXPECT_EQ(Count(Traced(), failed), 0) << Traced();
  Poll();
  EXPECT_EQ(testups::TheScript().probes, std::vector<unsigned>{9600});
  EXPECT_EQ(Count(Traced(), failed), 1) << Traced();
}

// A new rate set in the middle of a search drops the link; the search on
// the new link starts at the first plug-in, announced again.
TEST_F(ConnectTest, RateChangedInTheMiddleOfASearchStartsItAfresh) {
  ini.Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 0;
  testups::TheScript().bytesByProbe = {"7", "0", "0"};
  Start();
  Poll();
  app->SetBaudRate(2400, true);
  EXPECT_EQ(app->GetCommLink(), nullptr);
  app->SetupComms();
  Poll();
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 2400}));
  EXPECT_EQ(Count(Traced(), "Connect failed"), 0) << Traced();
  Poll();
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 2400, 2400}));
  const std::string trace = Traced();
  const std::string port = pty.SlavePath();
  EXPECT_EQ(Count(trace, "Trying CommPort=" + port + " at BaudRate=2400"), 1) << trace;
  EXPECT_EQ(Count(trace, "Search for UPS Devices with these Dlls"), 2) << trace;
  // Only the new search's bytes count: what the abandoned search received
  // does not make the silent line at 2400 indecipherable.
  EXPECT_EQ(UserReports("No data was received from the UPS on " + port), 1);
  EXPECT_EQ(Count(trace, "Connect failed"), 0) << trace;
}

// The loop itself: every probe comes in a pass of its own, and a rate's
// next plug-in in the very next pass.
TEST_F(ConnectTest, MainLoopRunsOneProbePerPass) {
  ini.Set("HBT", "Device_DLL_1", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 0;
  Start();
  std::vector<unsigned> passes;
  testups::TheScript().onProbe = [&] {
    passes.push_back(app->GetPassCount());
    if (passes.size() == 4) app->ForceShutdown();
  };
  app->MainLoop();
  ASSERT_EQ(passes.size(), 4u);
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 9600, 9600, 9600}));
  EXPECT_EQ(passes[1], passes[0] + 1);
  EXPECT_GT(passes[2], passes[1]);
  EXPECT_EQ(passes[3], passes[2] + 1);
}

TEST_F(ConnectTest, MissingDriverIsReportedOnceUntilOneIsConfigured) {
  ini.Remove("HBT", "Device_DLL_0");
  Start();
  for (int i = 0; i < 4; ++i) Poll();
  const std::string text = "No UPS driver library is configured: the settings file " +
                           dir.File("Quellor.ini") +
                           " has no Device_DLL_[zero-based index] key in its [HBT] section.";
  EXPECT_EQ(UserReports(text), 1);
  EXPECT_EQ(Count(Traced(), text), 4);
  EXPECT_TRUE(testups::TheScript().probes.empty());

  // Configured: the condition clears, so a later loss of the setting is
  // news again.
  app->SetString("Device_DLL_0", TEST_DRIVER_PLUGIN);
  testups::TheScript().answerBaud = 9600;
  ASSERT_TRUE(PollUntilConnected(3000));
  app->SetString("Device_DLL_0", "");
  testups::Current()->Lose();
  Poll();
  Poll();
  EXPECT_EQ(UserReports(text), 2);
}

TEST_F(ConnectTest, DriverThatCannotStartIsDroppedAndReportedOnce) {
  testups::TheScript().answerBaud = 9600;
  testups::TheScript().connectThrows = true;
  Start();
  for (int i = 0; i < 3; ++i) {
    Poll();
    EXPECT_FALSE(app->IsDeviceConnected());
  }
  EXPECT_EQ(testups::TheScript().probes, (std::vector<unsigned>{9600, 9600, 9600}));
  const std::string text = "A device or communications error ended the connection to the UPS.";
  EXPECT_EQ(UserReports(text), 1);
  EXPECT_EQ(Count(Traced(), text), 3);
  EXPECT_EQ(UserReports("Connected to a UPS"), 0);
}

TEST_F(ConnectTest, LostConnectionIsReportedAndANewOneFollowsInTheSamePoll) {
  testups::TheScript().answerBaud = 9600;
  Start();
  ASSERT_TRUE(PollUntilConnected(3000));
  const std::size_t probesBefore = testups::TheScript().probes.size();
  testups::Current()->Lose();
  Poll();
  EXPECT_EQ(UserReports("The UPS reported that the connection to it was lost."), 1);
  ASSERT_TRUE(app->IsDeviceConnected());
  // A new device was made; it may well sit at the old one's address, so the
  // probes tell, not the pointers.
  EXPECT_EQ(testups::TheScript().probes.size(), probesBefore + 1);
  EXPECT_TRUE(app->GetDevice()->IsConnected());
  EXPECT_EQ(UserReports("Connected to a UPS"), 2);
}

TEST_F(ConnectTest, ConnectedDeviceIsWorkedAtMostOncePerHalfInterval) {
  testups::TheScript().answerBaud = 9600;
  Start();
  ASSERT_TRUE(PollUntilConnected(3000));
  SetSetting("Comms", "UPSPollInterval", "1000");
  // Ticks given after the last poll that worked the device, whatever the
  // real clock says meanwhile.
  struct Step {
    hbt::DWORD after;
    bool worked;
  } steps[] = {{400, false}, {500, false}, {501, true}, {0, false}, {1, false}, {1000, true}};
  for (const Step& step : steps) {
    const hbt::DWORD last = QuellorAppTestPeer::LastPoll(*app);
    ASSERT_NE(last, 0u);
    const int before = testups::TheScript().backgroundCalls;
    app->CommunicateUPS(last + step.after);
    EXPECT_EQ(testups::TheScript().backgroundCalls - before, step.worked ? 1 : 0)
        << step.after << " ms after the last poll";
  }
}

TEST_F(ConnectTest, ZeroIntervalSkipsOnlyAPollInTheSameMillisecond) {
  testups::TheScript().answerBaud = 9600;
  Start();
  ASSERT_TRUE(PollUntilConnected(3000));
  hbt::DWORD last = QuellorAppTestPeer::LastPoll(*app);
  ASSERT_NE(last, 0u);
  int before = testups::TheScript().backgroundCalls;
  app->CommunicateUPS(last);
  EXPECT_EQ(testups::TheScript().backgroundCalls, before);
  app->CommunicateUPS(last + 1);
  EXPECT_EQ(testups::TheScript().backgroundCalls, before + 1);
}

TEST_F(ConnectTest, FirstPassWithoutDeviceSaysTheUpsIsSearchedFor) {
  testups::TheScript().answerBaud = 0;
  Start();
  QuellorAppTestPeer::SetPassCount(*app, 0);
  Poll();
  EXPECT_EQ(UserReports("The UPS is being searched for on the serial port."), 1);
  QuellorAppTestPeer::SetPassCount(*app, 1);
  sleep_for(milliseconds(5));
  Poll();
  EXPECT_EQ(UserReports("The UPS is being searched for on the serial port."), 1);
}

// A hunted UPS makes the driver write the same "LastReadByteCount" on every
// probe; the settings file must not be rewritten for it.
TEST_F(ConnectTest, UnchangedByteCountLeavesTheSettingsFileAlone) {
  testups::TheScript().answerBaud = 0;
  testups::TheScript().bytesWhenWrong = "7";
  Start();
  Poll();
  ASSERT_EQ(app->GetString("LastReadByteCount"), "7");
  struct stat before {};
  ASSERT_EQ(::stat(app->GetINIFile(), &before), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < end) {
    Poll();
    sleep_for(milliseconds(20));
  }
  ASSERT_GE(testups::TheScript().probes.size(), 4u);
  for (int i = 0; i < 20; ++i) app->SetString("LastReadByteCount", "7");
  struct stat after {};
  ASSERT_EQ(::stat(app->GetINIFile(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ConnectTest, PortThatVanishedIsDroppedForReopening) {
  testups::TheScript().answerBaud = 9600;
  Start();
  ASSERT_TRUE(PollUntilConnected(3000));
  pty.CloseMaster();
  pty.CloseSlave();
  testups::Current()->Lose();
  Poll();
  EXPECT_FALSE(app->IsDeviceConnected());
  EXPECT_EQ(app->GetCommLink(), nullptr);
}

}  // namespace
