// Sessions, login, the login gate, dispatch, user variables, close and the
// automatic updates of the command API's server object, with scripted lines
// and over real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "APICmdHandler.h"
#include "ApiTestSupport.h"
#include "Identifiers.h"

namespace {

using apitest::PumpUntil;
using apitest::TcpClient;
using apitest::TestDevice;
using apitest::TestService;

class Handler : public ::testing::Test {
 protected:
  Handler() : service(&device), handler(service) {
    service.m_Users["admin"] = {"s3cret", true, true};
    service.m_Users["viewer"] = {"look", false, true};
    service.m_Users["gone"] = {"pw", false, false};
    service.Poll();
    handler.SetClock([this] { return now; });
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    handler.Transport().SetBindAddress(loopback);
    handler.Init(0);
    handler.DoEvents(&device);
    session = handler.AddSession(1000);
  }

  // One scripted line of the test session (socket 1000, no connection).
  std::string Line(const std::string& text) { return handler.ExecCommand(session, CSockMessage(1000, text)); }

  apitest::ReportHost host;
  TestDevice device;
  TestService service;
  CAPICmdHandler handler;
  CWebAPISession* session = nullptr;
  hbt::DWORD now = 100000;
};

TEST_F(Handler, NoSessionAndParseErrorsHaveNoEcho) {
  EXPECT_EQ("=14", handler.ExecCommand(nullptr, CSockMessage(5, "getcmds()")));
  EXPECT_EQ("=1", Line("getcmds"));
  EXPECT_EQ("=1", Line("(x)"));
  EXPECT_EQ("=1", handler.ExecCommand(session, CSockMessage(1000, "", true)));
}

TEST_F(Handler, LoginGate) {
  EXPECT_EQ("geterrortext(7)=0,{Not Logged In}", Line("geterrortext(7)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Line("getvalue(Battery Voltage)"));
  EXPECT_EQ("getcmds()=7", Line("getcmds()"));
  EXPECT_EQ("frobnicate(x)=7", Line("frobnicate(x)"));
  EXPECT_EQ("setautoupdate(1)=7", Line("setautoupdate(1)"));
  EXPECT_EQ("close()=7", Line("close()"));
  EXPECT_FALSE(session->m_bAutoUpdate);
}

TEST_F(Handler, EchoKeepsTheNameAsTypedAndNormalisesArguments) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  EXPECT_EQ("GetValue(Battery Voltage)=0,{{27}{3}}", Line("GetValue ( Battery Voltage )"));
  EXPECT_EQ("getvalue(Input Voltage, 1)=0,{{231}{3}}", Line("getvalue(Input Voltage,,1)"));
  EXPECT_EQ("frobnicate()=2", Line("frobnicate()"));
}

TEST_F(Handler, LoginMasksItsArgumentsAndSetsTheState) {
  EXPECT_EQ("LOGIN(***, ***)=0", Line("LOGIN(admin, s3cret)"));
  EXPECT_EQ(CWebAPISession::stateAdministrator, session->m_nLoginState);
  EXPECT_EQ("admin", session->m_strUser);
  EXPECT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  EXPECT_EQ(CWebAPISession::stateUser, session->m_nLoginState);
  EXPECT_EQ("login(***)=4", Line("login(viewer)"));
  EXPECT_EQ("login(***, ***, ***)=4", Line("login(a,b,c)"));
}

TEST_F(Handler, RefusedLoginsLookAlike) {
  struct Case {
    const char* line;
  } cases[] = {{"login(admin,wrong)"}, {"login(nobody,s3cret)"}, {"login(gone,pw)"},
               {"login(Admin,s3cret)"}};
  for (const Case& c : cases) {
    now += CWebAPISession::kMaxLoginDelayMs;  // past any delay
    EXPECT_EQ("login(***, ***)=6", Line(c.line)) << c.line;
    EXPECT_EQ(CWebAPISession::stateNotLoggedIn, session->m_nLoginState);
  }
}

TEST_F(Handler, FailedLoginAfterASuccessLeavesTheSessionLoggedOut) {
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Line("getvalue(Battery Voltage)"));
}

TEST_F(Handler, FailedLoginsSlowTheSessionDown) {
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));
  const int checks = service.m_nLoginChecks;
  now += 500;
  // Refused within the delay, right password or not, without a check.
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,s3cret)"));
  EXPECT_EQ(checks, service.m_nLoginChecks);
  now += 500;
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));  // second failure
  now += 1999;
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,s3cret)"));
  now += 1;
  EXPECT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  // A success starts the count anew.
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));
  now += 1000;
  EXPECT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
}

TEST_F(Handler, LoginDelayGrowsToItsCeiling) {
  EXPECT_EQ(0u, CWebAPISession::LoginDelayMs(0));
  EXPECT_EQ(1000u, CWebAPISession::LoginDelayMs(1));
  EXPECT_EQ(2000u, CWebAPISession::LoginDelayMs(2));
  EXPECT_EQ(16000u, CWebAPISession::LoginDelayMs(5));
  EXPECT_EQ(CWebAPISession::kMaxLoginDelayMs, CWebAPISession::LoginDelayMs(6));
  EXPECT_EQ(CWebAPISession::kMaxLoginDelayMs, CWebAPISession::LoginDelayMs(4000000000u));
}

TEST_F(Handler, SetValueOnlyForAdministrators) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  EXPECT_EQ("setvalue(Battery Voltage, -1, 25)=7", Line("setvalue(Battery Voltage,-1,25)"));
  EXPECT_TRUE(device.m_Sets.empty());
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("setvalue(Battery Voltage, -1, 25)=0", Line("setvalue(Battery Voltage,-1,25)"));
  EXPECT_EQ(1u, device.m_Sets.size());
}

TEST_F(Handler, CommandsThatThrowAreAnsweredWithDeviceError) {
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("setvalue(Input Line Count, -1, 4)=11", Line("setvalue(Input Line Count,-1,4)"));
  EXPECT_EQ(0u, host.m_LastError.find("Error:c0020009")) << host.m_LastError;
  device.m_bRefuseSets = true;
  EXPECT_EQ("setvalue(Battery Voltage, -1, 25)=11", Line("setvalue(Battery Voltage,-1,25)"));
}

TEST_F(Handler, WithoutDeviceDeviceCommandsAnswer10) {
  // A pump drops the scripted session (it has no connection): add it anew.
  handler.DoEvents(nullptr);
  session = handler.AddSession(1000);
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("getvalue(Battery Voltage)=10", Line("getvalue(Battery Voltage)"));
  EXPECT_EQ("frobnicate()=10", Line("frobnicate()"));
  EXPECT_EQ("geterrortext(0)=0,{Success}", Line("geterrortext(0)"));
  handler.DoEvents(&device);
  session = handler.AddSession(1000);
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Line("getvalue(Battery Voltage)"));
}

TEST_F(Handler, AutoUpdateSwitch) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  EXPECT_EQ("setautoupdate(1)=0", Line("setautoupdate(1)"));
  EXPECT_TRUE(session->m_bAutoUpdate);
  EXPECT_EQ("setautoupdate(2)=3", Line("setautoupdate(2)"));
  EXPECT_TRUE(session->m_bAutoUpdate);
  EXPECT_EQ("setautoupdate()=4", Line("setautoupdate()"));
  EXPECT_EQ("setautoupdate(0)=0", Line("setautoupdate(0)"));
  EXPECT_FALSE(session->m_bAutoUpdate);
}

TEST_F(Handler, UserVariables) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  service.m_Settings[{"DefaultUser", "Preference0"}] = "from default";
  EXPECT_EQ("getuservar(Preference0)=0,{from default}", Line("getuservar(Preference0)"));
  EXPECT_EQ("getuservar(Colour, blue)=0,{blue}", Line("getuservar(Colour,blue)"));
  EXPECT_EQ("getuservar(Colour)=0,{}", Line("getuservar(Colour)"));
  EXPECT_EQ("setuservar(Preference0, mine)=0", Line("setuservar(Preference0,mine)"));
  EXPECT_EQ("mine", (service.m_Settings[{"viewer", "Preference0"}]));
  EXPECT_EQ("getuservar(Preference0)=0,{mine}", Line("getuservar(Preference0)"));
  EXPECT_EQ("getuservar()=4", Line("getuservar()"));
  EXPECT_EQ("getuservar(a, b, c)=4", Line("getuservar(a,b,c)"));
}

TEST_F(Handler, SetUserVarRefusals) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  const auto before = service.m_Settings;
  EXPECT_EQ("setuservar(a)=4", Line("setuservar(a)"));
  EXPECT_EQ("setuservar(a, b, c)=4", Line("setuservar(a,b,c)"));
  EXPECT_EQ("setuservar([Comms], x)=3", Line("setuservar([Comms],x)"));
  EXPECT_EQ("setuservar(key, a=b)=3", Line("setuservar(key,a=b)"));
  EXPECT_EQ("setuservar(k=v, x)=3", Line("setuservar(k=v,x)"));
  EXPECT_EQ("setuservar(key, [x)=3", Line("setuservar(key,[x)"));
  // CR and LF cannot come in a line; the session refuses them all the same.
  EXPECT_EQ(RsltInvalidParameter, session->SetUserVar({"key", "a\nPort=1"}));
  EXPECT_EQ(RsltInvalidParameter, session->SetUserVar({"key\r", "v"}));
  EXPECT_EQ(before, service.m_Settings);
}

TEST_F(Handler, SetUserVarNeverWritesASystemSection) {
  service.m_Users["API"] = {"pw", false, true};
  ASSERT_EQ("login(***, ***)=0", Line("login(API,pw)"));
  EXPECT_EQ("setuservar(Port, 1)=3", Line("setuservar(Port,1)"));
  EXPECT_TRUE(service.m_Settings.empty());
}

TEST_F(Handler, LoginArgumentsNeverReachTheTrace) {
  apitest::TraceCapture trace;
  TcpClient client(handler.Transport().GetListenPort());
  std::optional<std::string> line;
  auto pump = [&] { handler.DoEvents(&device); };
  ASSERT_TRUE(PumpUntil(pump, [&] { return (line = client.TryLine()).has_value(); }));
  ASSERT_TRUE(client.Send("login(admin,s3cret)\r"));
  ASSERT_TRUE(PumpUntil(pump, [&] { return (line = client.TryLine()).has_value(); }));
  EXPECT_EQ("login(***, ***)=0", *line);
  ASSERT_TRUE(client.Send("Login(viewer,wrong pass\r"));
  ASSERT_TRUE(PumpUntil(pump, [&] { return (line = client.TryLine()).has_value(); }));
  EXPECT_EQ("Login(***)=4", *line);
  // Login lines that do not parse as a login still hide what follows.
  ASSERT_TRUE(client.Send("login viewer zq9secret\r"));
  ASSERT_TRUE(PumpUntil(pump, [&] { return (line = client.TryLine()).has_value(); }));
  EXPECT_EQ("=1", *line);
  ASSERT_TRUE(client.Send("LOGIN(viewer,zq8pa(zq7ss)\r"));
  ASSERT_TRUE(PumpUntil(pump, [&] { return (line = client.TryLine()).has_value(); }));
  EXPECT_EQ("LOGIN(***)=2", *line);
  const std::string traced = trace.Text();
  EXPECT_EQ(std::string::npos, traced.find("s3cret"));
  EXPECT_EQ(std::string::npos, traced.find("wrong pass"));
  EXPECT_EQ(std::string::npos, traced.find("zq")) << traced;
  EXPECT_NE(std::string::npos, traced.find("Recv:login(***, ***)")) << traced;
}

class HandlerOverTcp : public Handler {
 protected:
  std::unique_ptr<TcpClient> Connect() {
    auto client = std::make_unique<TcpClient>(handler.Transport().GetListenPort());
    EXPECT_EQ("successfully connected", Reply(*client));
    return client;
  }
  std::string Reply(TcpClient& client) {
    std::optional<std::string> line;
    if (!PumpUntil([&] { handler.DoEvents(&device); },
                   [&] { return (line = client.TryLine()).has_value(); })) {
      return "<no reply>";
    }
    return *line;
  }
  std::string Ask(TcpClient& client, const std::string& text) {
    EXPECT_TRUE(client.Send(text + "\r\n"));
    return Reply(client);
  }
};

TEST_F(HandlerOverTcp, EachClientHasItsOwnSession) {
  auto a = Connect();
  auto b = Connect();
  EXPECT_EQ("login(***, ***)=0", Ask(*a, "login(viewer,look)"));
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Ask(*a, "getvalue(Battery Voltage)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(*b, "getvalue(Battery Voltage)"));
}

TEST_F(HandlerOverTcp, CloseEndsTheConnectionWithoutReply) {
  auto client = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*client, "login(viewer,look)"));
  // A line after close() in the same read is not run.
  ASSERT_TRUE(client->Send("close()\rsetautoupdate(1)\r"));
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); }, [&] { return client->Closed(); }));
  EXPECT_FALSE(client->TryLine().has_value());
  EXPECT_FALSE(handler.AutoUpdateSessionsExist());
}

TEST_F(HandlerOverTcp, RepliesBeforeACloseInTheSameReadStillArrive) {
  auto client = Connect();
  ASSERT_TRUE(client->Send("login(viewer,look)\rgetvalue(Battery Voltage)\rclose()\r"));
  EXPECT_EQ("login(***, ***)=0", Reply(*client));
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Reply(*client));
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); }, [&] { return client->Closed(); }));
  EXPECT_FALSE(client->TryLine().has_value());
}

TEST_F(HandlerOverTcp, OverlongLineIsAnsweredWithParsingError) {
  auto client = Connect();
  ASSERT_TRUE(client->Send(std::string(5000, 'g')));
  EXPECT_EQ("=1", Reply(*client));
  EXPECT_EQ("geterrortext(1)=0,{Parsing error}", Ask(*client, "rest of it\rgeterrortext(1)"));
}

TEST_F(HandlerOverTcp, AutomaticUpdatesGoToSubscribersOnly) {
  auto subscriber = Connect();
  auto other = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*subscriber, "login(viewer,look)"));
  ASSERT_EQ("login(***, ***)=0", Ask(*other, "login(viewer,look)"));
  ASSERT_EQ("setautoupdate(1)=0", Ask(*subscriber, "setautoupdate(1)"));

  device.Value(hbt::IDUPS_BATTERY_VOLTAGE).rValue = 21.0;
  service.Poll();
  service.Entry(hbt::IDUPS_BATTERY_VOLTAGE).m_bWarning = true;
  handler.OnVarChanged(service.LastVariables(), &device);
  // Only the changed variable (the identifier-typed one never compares
  // equal, but cannot be shown and is left out).
  EXPECT_EQ("Battery Voltage={{21}{2}}", Reply(*subscriber));
  EXPECT_EQ("getvalue(Output Source)=0,{{Normal}{3}}", Ask(*subscriber, "getvalue(Output Source)"));
  EXPECT_EQ("getvalue(Output Source)=0,{{Normal}{3}}", Ask(*other, "getvalue(Output Source)"));
}

TEST_F(HandlerOverTcp, NoUpdatesAfterAFailedLoginUntilTheNextGoodOne) {
  auto client = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*client, "login(viewer,look)"));
  ASSERT_EQ("setautoupdate(1)=0", Ask(*client, "setautoupdate(1)"));
  ASSERT_EQ("login(***, ***)=6", Ask(*client, "login(viewer,nope)"));

  device.Value(hbt::IDUPS_BATTERY_VOLTAGE).rValue = 21.0;
  service.Poll();
  handler.OnVarChanged(service.LastVariables(), &device);
  // The next line is the reply, not an update.
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(*client, "getvalue(Battery Voltage)"));

  now += CWebAPISession::kMaxLoginDelayMs;
  ASSERT_EQ("login(***, ***)=0", Ask(*client, "login(viewer,look)"));
  device.Value(hbt::IDUPS_BATTERY_VOLTAGE).rValue = 25.0;
  service.Poll();
  handler.OnVarChanged(service.LastVariables(), &device);
  EXPECT_EQ("Battery Voltage={{25}{3}}", Reply(*client));
}

TEST_F(HandlerOverTcp, FirstPollSendsEveryValue) {
  auto client = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*client, "login(viewer,look)"));
  ASSERT_EQ("setautoupdate(1)=0", Ask(*client, "setautoupdate(1)"));
  for (auto& entry : service.LastVariables()) entry.second->m_bChanged = true;
  handler.OnVarChanged(service.LastVariables(), &device);
  std::vector<std::string> lines;
  for (int i = 0; i < 7; ++i) lines.push_back(Reply(*client));
  EXPECT_EQ((std::vector<std::string>{
                "Attached Devices={{server}{3}}", "Battery Voltage={{27}{3}}",
                "Input Line Count={{3}{3}}", "Input Voltage={{230}{231}{229}{3}}",
                "Output Source={{Normal}{3}}", "Last Test Date={{01/31/2001}{3}}",
                "Alarm Setting={{2}{3}}"}),
            lines);
}

}  // namespace
