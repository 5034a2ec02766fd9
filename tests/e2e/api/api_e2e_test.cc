// Transcripts of the daemon's command API over TCP (127.0.0.1) with a
// simulated Q1 UPS behind it: greeting, login gate, echo, the commands and
// their errors, user variables, automatic updates, close, and the framing
// of lines (split reads, CR LF, the line cap, a client that never reads).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../connect/SimulatedUps.h"
#include "ApiClient.h"
#include "support/DaemonLauncher.h"
#include "support/FileText.h"
#include "webkit.h"

namespace {

using e2e::ApiClient;
using e2e::WaitUntil;

// Writes the daemon's user database: admin (administrators), viewer
// (users) and gone (disabled).
void WriteUsers(const std::string& path) {
  umOpen();
  umAddGroup("Admin", PRIV_READ | PRIV_WRITE | PRIV_ADMIN, AM_BASIC, 0, 0);
  umAddGroup("User", PRIV_READ, AM_BASIC, 0, 0);
  umAddUser("admin", "s3cret", "Admin", 0, 0);
  umAddUser("viewer", "look", "User", 0, 0);
  umAddUser("gone", "pw", "User", 0, 1);
  ASSERT_EQ(0, umCommit(path.c_str()));
  umClose();
}

// The README's section on the command API, up to the next section.
std::string ReadmeApiSection() {
  const std::string readme =
      quellor::test::ReadFile(quellor::test::SourceDir() + "/README.md");
  const std::size_t start = readme.find("\n## The command API\n");
  if (start == std::string::npos) return "";
  const std::size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The groups the pattern captures, for every line it matches.
std::vector<std::vector<std::string>> TableRows(const std::string& text, const std::regex& row) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, match, row)) continue;
    std::vector<std::string> groups;
    for (std::size_t i = 1; i < match.size(); ++i) groups.push_back(match[i]);
    rows.push_back(groups);
  }
  return rows;
}

// The reply of getcmds() as the list of its names.
std::vector<std::string> CommandNames(const std::string& reply) {
  std::vector<std::string> names;
  const std::regex item("\\{([a-z]+)\\}");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), item);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

class ApiE2E : public ::testing::Test {
 protected:
  // withUps: a simulated Q1 UPS on the daemon's port, connected before the
  // test goes on.
  void StartDaemon(bool withUps) {
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    const std::string link = daemon.Dir().File("ups");
    if (withUps) ups = std::make_unique<e2e::SimulatedUps>("q1-sim", link, std::vector<std::string>{"--baud", "2400"});
    e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
    daemon.Ini()
        .Set("Comms", "Baud Rate", "2400")
        .Set("Server", "Logging Interval", "1")
        .Set("DefaultUser", "Preference0", "default-zero");
    daemon.Start();
    if (withUps) {
      ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 30000))
          << daemon.Stderr();
    }
    ASSERT_TRUE(WaitUntil(10000, [&] {
      try {
        ApiClient probe(daemon.ApiPort());
        return probe.ReadLine(1000).value_or("") == "successfully connected";
      } catch (...) {
        return false;
      }
    })) << daemon.Stderr();
  }

  std::unique_ptr<ApiClient> Connect() {
    auto client = std::make_unique<ApiClient>(daemon.ApiPort());
    EXPECT_EQ("successfully connected", client->ReadLine().value_or("<none>"));
    return client;
  }

  std::unique_ptr<ApiClient> LoggedIn(const std::string& user, const std::string& password) {
    auto client = Connect();
    EXPECT_EQ("login(***, ***)=0", client->Ask("login(" + user + "," + password + ")"));
    return client;
  }

  // Replies are read until one holds the text (updates may come between).
  static std::string ReplyStartingWith(ApiClient& client, const std::string& start,
                                       int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      std::optional<std::string> line = client.ReadLine(500);
      if (line && line->compare(0, start.size(), start) == 0) return *line;
    }
    return "<none>";
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<e2e::SimulatedUps> ups;
};

TEST_F(ApiE2E, GreetingLoginGateAndEcho) {
  StartDaemon(true);
  auto client = Connect();
  EXPECT_EQ("geterrortext(7)=0,{Not Logged In}", client->Ask("geterrortext(7)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", client->Ask("getvalue(Battery Voltage)"));
  EXPECT_EQ("getcmds()=7", client->Ask("getcmds()"));
  EXPECT_EQ("=1", client->Ask("getcmds"));
  // Unknown user, wrong password and disabled user get the same answer.
  EXPECT_EQ("login(***, ***)=6", client->Ask("login(nobody,s3cret)"));
  EXPECT_EQ("login(***, ***)=6", client->Ask("login(admin,wrong)", 20000));
  // The right password after failures waits for the address's turn (2 s
  // now), then is accepted.
  EXPECT_EQ("LOGIN(***, ***)=0", client->Ask("LOGIN(admin, s3cret)", 20000));
  EXPECT_EQ("GetValue(Battery Voltage, 0)=3", client->Ask("GetValue ( Battery Voltage , 0 )"));

  auto other = Connect();
  EXPECT_EQ("login(***, ***)=6", other->Ask("login(gone,pw)", 20000));

  // Neither password reached the trace.
  const std::string trace = daemon.Stderr();
  EXPECT_EQ(std::string::npos, trace.find("s3cret"));
  EXPECT_NE(std::string::npos, trace.find("Recv:login(***, ***)")) << trace;
}

TEST_F(ApiE2E, EveryCommandAndItsErrors) {
  StartDaemon(true);
  auto client = LoggedIn("admin", "s3cret");
  EXPECT_EQ(
      "getcmds()=0,{{getcmds}{login}{getsupportedreadablevars}{getsupportedwriteablevars}"
      "{getmeterablevars}{getlogablevars}{gettextvars}{getvariableinformation}{getvalue}"
      "{setvalue}{geterrortext}{setautoupdate}{getuservar}{setuservar}"
      "{getdevicevarhistory}{getgraphablevarinfo}{close}}",
      client->Ask("getcmds()"));
  const std::string readable = client->Ask("getsupportedreadablevars()");
  EXPECT_EQ(0u, readable.find("getsupportedreadablevars()=0,{{")) << readable;
  EXPECT_NE(std::string::npos, readable.find("{Battery Voltage}")) << readable;
  EXPECT_NE(std::string::npos, readable.find("{Output Source}")) << readable;
  const std::string writable = client->Ask("getsupportedwriteablevars()");
  EXPECT_NE(std::string::npos, writable.find("{Attached Devices}")) << writable;
  EXPECT_NE(std::string::npos, client->Ask("getmeterablevars()").find("{Battery Voltage}"));
  EXPECT_NE(std::string::npos, client->Ask("getlogablevars()").find("{Output Source}"));
  EXPECT_NE(std::string::npos, client->Ask("gettextvars()").find("{Output Source}"));
  EXPECT_EQ("getmeterablevars(x)=4", client->Ask("getmeterablevars(x)"));
  const std::string graphable = client->Ask("getgraphablevarinfo()");
  EXPECT_EQ(0u, graphable.find("getgraphablevarinfo()=0,{")) << graphable;

  EXPECT_EQ(0u, client->Ask("getvariableinformation(Battery Voltage)")
                    .find("getvariableinformation(Battery Voltage)=0,{{name=Battery Voltage}"
                          "{datatype=dvdtReal}"));
  EXPECT_EQ(0u, client->Ask("getvariableinformation(Output Source)")
                    .find("getvariableinformation(Output Source)=0,{{name=Output Source}"
                          "{datatype=dvdtStringEnumerator}"));
  EXPECT_EQ("getvariableinformation(battery voltage)=3",
            client->Ask("getvariableinformation(battery voltage)"));
  EXPECT_EQ("getvariableinformation()=4", client->Ask("getvariableinformation()"));

  const std::string value = client->Ask("getvalue(Battery Voltage)");
  EXPECT_EQ(0u, value.find("getvalue(Battery Voltage)=0,{{")) << value;
  EXPECT_EQ("getvalue(Output Source)=0,{{Normal}{3}}", client->Ask("getvalue(Output Source)"));
  EXPECT_EQ("getvalue(battery voltage)=3", client->Ask("getvalue(battery voltage)"));
  EXPECT_EQ("getvalue(Battery Voltage, 1, 2)=4", client->Ask("getvalue(Battery Voltage,1,2)"));
  EXPECT_EQ("frobnicate()=2", client->Ask("frobnicate()"));
  EXPECT_EQ("geterrortext(13)=3,{Unknown Error}", client->Ask("geterrortext(13)"));
  EXPECT_EQ("geterrortext(10)=0,{Device unavialable}", client->Ask("geterrortext(10)"));

  // setvalue: administrators only, values checked against the type.
  EXPECT_EQ("setvalue(Attached Devices, -1, two servers)=0",
            client->Ask("setvalue(Attached Devices,-1,two servers)"));
  EXPECT_TRUE(WaitUntil(5000, [&] {
    return client->Ask("getvalue(Attached Devices)") ==
           "getvalue(Attached Devices)=0,{{two servers}{3}}";
  }));
  EXPECT_EQ("setvalue(Battery Voltage, -1, 1)=11", client->Ask("setvalue(Battery Voltage,-1,1)"));
  EXPECT_EQ("setvalue(Attached Devices, -1)=4", client->Ask("setvalue(Attached Devices,-1)"));
  EXPECT_EQ("setvalue(No Such, -1, 1)=3", client->Ask("setvalue(No Such,-1,1)"));
  auto viewer = LoggedIn("viewer", "look");
  EXPECT_EQ("setvalue(Attached Devices, -1, x)=7", viewer->Ask("setvalue(Attached Devices,-1,x)"));
  EXPECT_EQ("getvalue(Attached Devices)=0,{{two servers}{3}}",
            viewer->Ask("getvalue(Attached Devices)"));

  // History: the first refresh wrote a data-log record.
  ASSERT_TRUE(WaitUntil(10000, [&] { return !daemon.DataLogRecords().empty(); }));
  const std::string history =
      client->Ask("getdevicevarhistory(Output Source,2000/01/01,2100/01/01)");
  EXPECT_EQ(0u, history.find("getdevicevarhistory(Output Source, 2000/01/01, 2100/01/01)=0,{"))
      << history;
  EXPECT_NE(std::string::npos, history.find("{Normal}")) << history;
  EXPECT_EQ("getdevicevarhistory(Output Source, 2100/01/01, 2000/01/01)=3",
            client->Ask("getdevicevarhistory(Output Source,2100/01/01,2000/01/01)"));
  EXPECT_EQ("getdevicevarhistory(Model, 2000/01/01, 2100/01/01)=3",
            client->Ask("getdevicevarhistory(Model,2000/01/01,2100/01/01)"));
  EXPECT_EQ("getdevicevarhistory(Output Source)=4", client->Ask("getdevicevarhistory(Output Source)"));
}

TEST_F(ApiE2E, UserVariables) {
  StartDaemon(true);
  auto client = LoggedIn("viewer", "look");
  EXPECT_EQ("getuservar(Preference0)=0,{default-zero}", client->Ask("getuservar(Preference0)"));
  EXPECT_EQ("getuservar(Colour, blue)=0,{blue}", client->Ask("getuservar(Colour,blue)"));
  EXPECT_EQ("setuservar(Preference0, mine)=0", client->Ask("setuservar(Preference0,mine)"));
  EXPECT_EQ("getuservar(Preference0)=0,{mine}", client->Ask("getuservar(Preference0)"));
  EXPECT_EQ("setuservar(Port, 1)=0", client->Ask("setuservar(Port,1)"));
  EXPECT_EQ("setuservar([API], x)=3", client->Ask("setuservar([API],x)"));
  EXPECT_EQ("setuservar(k, a=b)=3", client->Ask("setuservar(k,a=b)"));
  EXPECT_EQ("setuservar(a)=4", client->Ask("setuservar(a)"));
  // The write went to the user's own section only.
  const std::string ini = daemon.Dir().Read("Quellor.ini");
  EXPECT_NE(std::string::npos, ini.find("[viewer]")) << ini;
  EXPECT_NE(std::string::npos, ini.find("Preference0=mine")) << ini;
  EXPECT_EQ(std::string::npos, ini.find("a=b"));
  EXPECT_NE(std::string::npos, ini.find("Port=" + std::to_string(daemon.ApiPort()))) << ini;
}

TEST_F(ApiE2E, AutomaticUpdatesAfterAChangeInTheUps) {
  StartDaemon(true);
  auto subscriber = LoggedIn("viewer", "look");
  auto other = LoggedIn("viewer", "look");
  EXPECT_EQ("setautoupdate(2)=3", subscriber->Ask("setautoupdate(2)"));
  EXPECT_EQ("setautoupdate()=4", subscriber->Ask("setautoupdate()"));
  EXPECT_EQ("setautoupdate(1)=0", subscriber->Ask("setautoupdate(1)"));
  ASSERT_EQ("ok", ups->Control("battery").substr(0, 2));
  const std::string update = ReplyStartingWith(*subscriber, "Output Source=", 10000);
  EXPECT_EQ("Output Source={{Battery}{2}}", update);
  // The other client gets no update lines: its next line is its reply.
  EXPECT_EQ("geterrortext(0)=0,{Success}", other->Ask("geterrortext(0)"));
}

TEST_F(ApiE2E, CloseEndsTheConnectionWithoutReply) {
  StartDaemon(true);
  auto client = LoggedIn("viewer", "look");
  ASSERT_TRUE(client->Send("close()\r\n"));
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_FALSE(client->ReadLine(200).has_value());
  // Without a login there is no session to close.
  auto stranger = Connect();
  EXPECT_EQ("close()=7", stranger->Ask("close()"));
}

TEST_F(ApiE2E, LineFraming) {
  StartDaemon(true);
  auto client = LoggedIn("viewer", "look");
  // A line in pieces, across reads.
  ASSERT_TRUE(client->Send("geterror"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(client->Send("text(3"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ("geterrortext(3)=0,{Invalid parameter}", client->Ask(")"));
  // CR alone, CR LF, and two lines in one write.
  ASSERT_TRUE(client->Send("geterrortext(0)\rgeterrortext(1)\r\n\r\ngeterrortext(2)\n\r"));
  EXPECT_EQ("geterrortext(0)=0,{Success}", client->ReadLine().value_or(""));
  EXPECT_EQ("geterrortext(1)=0,{Parsing error}", client->ReadLine().value_or(""));
  EXPECT_EQ("geterrortext(2)=0,{Invalid function}", client->ReadLine().value_or(""));
  // A line beyond 4 KiB is answered with 1 and discarded up to the next CR.
  ASSERT_TRUE(client->Send(std::string(5000, 'a')));
  EXPECT_EQ("=1", client->ReadLine().value_or(""));
  ASSERT_TRUE(client->Send(std::string(3000, 'b') + "\r"));
  EXPECT_EQ("geterrortext(4)=0,{Invalid number of parameters}", client->Ask("geterrortext(4)"));
  // A line of exactly 4 KiB is still a line.
  std::string longest = "geterrortext(5" + std::string(4096 - 16, ' ') + ")";
  ASSERT_EQ(4095u, longest.size());
  EXPECT_EQ("geterrortext(5)=0,{Unknown Username}", client->Ask(longest + " "));
}

TEST_F(ApiE2E, ClientThatNeverReadsIsPausedWhileOthersAreServed) {
  StartDaemon(true);
  ApiClient silent(daemon.ApiPort(), 4096);
  ASSERT_EQ("login(***, ***)=0", [&] {
    silent.ReadLine();
    return silent.Ask("login(viewer,look)");
  }());
  auto reader = LoggedIn("viewer", "look");
  // The silent client asks and asks and never reads: once its replies pile
  // up the daemon stops reading it (its requests wait in the connection).
  const std::string burst = [] {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "getcmds()\r";
    return lines;
  }();
  for (int round = 0; round < 400 && silent.Send(burst, 500); ++round) {
    if (round % 10 == 0) {
      EXPECT_EQ("geterrortext(0)=0,{Success}", reader->Ask("geterrortext(0)", 5000));
    }
  }
  EXPECT_EQ("geterrortext(0)=0,{Success}", reader->Ask("geterrortext(0)"));
  // Nothing it sent was dropped: once it reads, its replies come, in order.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(0u, silent.ReadLine(20000).value_or("<none>").find("getcmds()=0,{")) << i;
  }
  EXPECT_EQ(std::string::npos, daemon.Stderr().find("The client reads no replies"));
}

TEST_F(ApiE2E, WithoutUpsDeviceCommandsAnswer10) {
  StartDaemon(false);
  auto client = LoggedIn("viewer", "look");
  EXPECT_EQ("getvalue(Battery Voltage)=10", client->Ask("getvalue(Battery Voltage)"));
  EXPECT_EQ("getsupportedreadablevars()=10", client->Ask("getsupportedreadablevars()"));
  EXPECT_EQ("frobnicate()=10", client->Ask("frobnicate()"));
  EXPECT_EQ(0u, client->Ask("getcmds()").find("getcmds()=0,{{getcmds}"));
  EXPECT_EQ("getdevicevarhistory(Battery Voltage, 2000/01/01, 2100/01/01)=3",
            client->Ask("getdevicevarhistory(Battery Voltage,2000/01/01,2100/01/01)"));
}

// The data log outlives the connection: its history is still read by
// variable name while the device commands answer 10.
TEST_F(ApiE2E, HistoryAfterTheUpsIsLost) {
  StartDaemon(true);
  auto client = LoggedIn("viewer", "look");
  ASSERT_TRUE(WaitUntil(10000, [&] { return !daemon.DataLogRecords().empty(); }));

  ASSERT_EQ("ok", ups->Control("unplug"));
  ASSERT_TRUE(daemon.WaitForStderr("The UPS reported that the connection to it was lost.", 30000))
      << daemon.Stderr();
  ASSERT_TRUE(WaitUntil(10000, [&] {
    return client->Ask("getvalue(Output Source)") == "getvalue(Output Source)=10";
  }));

  const std::string history =
      client->Ask("getdevicevarhistory(Output Source,2000/01/01,2100/01/01)");
  EXPECT_EQ(0u, history.find("getdevicevarhistory(Output Source, 2000/01/01, 2100/01/01)=0,{"))
      << history;
  EXPECT_NE(std::string::npos, history.find("{Normal}}")) << history;
  const std::string voltage =
      client->Ask("getdevicevarhistory(Battery Voltage,2000/01/01,2100/01/01)");
  EXPECT_EQ(0u, voltage.find("getdevicevarhistory(Battery Voltage, 2000/01/01, 2100/01/01)=0,{"))
      << voltage;
  EXPECT_EQ(std::string::npos, voltage.find("{Normal}")) << voltage;
  // Still only the logged variables are columns.
  EXPECT_EQ("getdevicevarhistory(Model, 2000/01/01, 2100/01/01)=3",
            client->Ask("getdevicevarhistory(Model,2000/01/01,2100/01/01)"));
}


// The README's tables of commands and answer codes are the daemon's: the
// same commands in the order getcmds() gives them, and every code with the
// text geterrortext gives for it.
TEST_F(ApiE2E, TheReadmesCommandAndCodeTablesAreTheDaemons) {
  const std::string section = ReadmeApiSection();
  ASSERT_FALSE(section.empty()) << "the README has no section \"The command API\"";
  std::vector<std::string> documented;
  for (const auto& row : TableRows(section, std::regex("^\\| `([a-z]+)\\(")))
    documented.push_back(row[0]);
  const auto codes = TableRows(section, std::regex("^\\| ([0-9]+) \\| ([^|]+) \\|"));

  StartDaemon(false);
  auto client = LoggedIn("viewer", "look");
  EXPECT_EQ(CommandNames(client->Ask("getcmds()")), documented);

  ASSERT_EQ(15u, codes.size()) << "the codes 0 to 14, one row each";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE("README row of code " + codes[i][0]);
    EXPECT_EQ(std::to_string(i), codes[i][0]);
    const std::string request = "geterrortext(" + codes[i][0] + ")";
    const std::string text = codes[i][1];
    if (text == "(none)") {
      EXPECT_EQ(request + "=3,{Unknown Error}", client->Ask(request));
    } else {
      EXPECT_EQ(request + "=0,{" + text + "}", client->Ask(request));
    }
  }
}

}  // namespace
