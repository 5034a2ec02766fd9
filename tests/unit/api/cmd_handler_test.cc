// Sessions, login, the login gate, dispatch, user variables, close and the
// automatic updates of the command API's server object, with scripted lines
// and over real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "APICmdHandler.h"
#include "ApiTestSupport.h"
#include "Identifiers.h"
#include "LoginThrottle.h"

namespace {

using apitest::PumpUntil;
using apitest::TcpClient;
using apitest::TestDevice;
using apitest::TestService;

class Handler : public ::testing::Test {
 protected:
  Handler() : service(&device), handler(service, nullptr, &throttle) {
    service.m_Users["admin"] = {"s3cret", true, true};
    service.m_Users["viewer"] = {"look", false, true};
    service.m_Users["gone"] = {"pw", false, false};
    service.Poll();
    throttle.SetClock([this] { return now; });
    throttle.SetReporter([this](const std::string& service, const std::string& user,
                                const std::string& address) {
      reports.push_back(service + " " + user + " " + address);
    });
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
  webkit::LoginThrottle throttle;
  std::vector<std::string> reports;
  CAPICmdHandler handler;
  CWebAPISession* session = nullptr;
  std::uint32_t now = 100000;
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
    EXPECT_EQ("login(***, ***)=6", Line(c.line)) << c.line;
    EXPECT_EQ(CWebAPISession::stateNotLoggedIn, session->m_nLoginState);
  }
}

TEST_F(Handler, FailedLoginAfterASuccessLeavesTheSessionLoggedOut) {
  ASSERT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Line("getvalue(Battery Voltage)"));
}

TEST_F(Handler, EachRefusedLoginCountsAgainstTheAddressWithoutThePassword) {
  session->m_strAddress = "192.0.2.9";
  EXPECT_EQ("login(***, ***)=6", Line("login(admin,nope)"));
  EXPECT_EQ("login(***, ***)=6", Line("login(intruder,s3cret)"));
  EXPECT_EQ((std::vector<std::string>{"API admin 192.0.2.9", "API intruder 192.0.2.9"}), reports);
  EXPECT_EQ(2u, throttle.Failures("192.0.2.9"));
  EXPECT_EQ("login(***, ***)=0", Line("login(admin,s3cret)"));
  EXPECT_EQ(2u, reports.size());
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

// A user's variables are bounded in key length, value length and number:
// the nine page preferences fit with room to spare, nothing beyond is kept.
TEST_F(Handler, SetUserVarBounds) {
  ASSERT_EQ("login(***, ***)=0", Line("login(viewer,look)"));
  const std::string longestKey(CWebAPISession::kMaxUserVariableKeyLength, 'k');
  const std::string longestValue(CWebAPISession::kMaxUserVariableValueLength, 'v');
  EXPECT_EQ(RsltSuccess, session->SetUserVar({longestKey, longestValue}));
  EXPECT_EQ(RsltInvalidParameter, session->SetUserVar({longestKey + "k", "v"}));
  EXPECT_EQ(RsltInvalidParameter, session->SetUserVar({"Preference0", longestValue + "v"}));
  for (std::size_t i = 1; i < CWebAPISession::kMaxUserVariables; ++i) {
    ASSERT_EQ(RsltSuccess, session->SetUserVar({"Preference" + std::to_string(i), "x"})) << i;
  }
  const auto before = service.m_Settings;
  EXPECT_EQ("setuservar(OneTooMany, x)=3", Line("setuservar(OneTooMany,x)"));
  EXPECT_EQ(before, service.m_Settings);
  EXPECT_EQ("setuservar(Preference8, y)=0", Line("setuservar(Preference8,y)"));
  EXPECT_EQ("y", (service.m_Settings[{"viewer", "Preference8"}]));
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
  std::unique_ptr<TcpClient> Connect(const char* from = nullptr) {
    auto client = std::make_unique<TcpClient>(handler.Transport().GetListenPort(), from);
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
  // Pumps for a while and gathers what the client got.
  std::vector<std::string> LinesWithin(TcpClient& client, int passes) {
    std::vector<std::string> lines;
    for (int i = 0; i < passes; ++i) {
      handler.DoEvents(&device);
      while (auto line = client.TryLine()) lines.push_back(*line);
      usleep(2000);
    }
    return lines;
  }
};

TEST_F(HandlerOverTcp, EachClientHasItsOwnSession) {
  auto a = Connect();
  auto b = Connect();
  EXPECT_EQ("login(***, ***)=0", Ask(*a, "login(viewer,look)"));
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Ask(*a, "getvalue(Battery Voltage)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(*b, "getvalue(Battery Voltage)"));
}

TEST_F(HandlerOverTcp, AClientWhoseLaterLoginFailsIsAStrangerToTheTransportToo) {
  // Two places, both from 127.0.0.2: the older one logged in, then failed
  // a second login. A client from another address takes its place, not
  // that of the newer one, which never logged in.
  handler.Transport().SetMaxClients(2);
  auto lapsed = Connect("127.0.0.2");
  ASSERT_EQ("login(***, ***)=0", Ask(*lapsed, "login(viewer,look)"));
  ASSERT_EQ("login(***, ***)=6", Ask(*lapsed, "login(viewer,nope)"));
  auto stranger = Connect("127.0.0.2");
  auto newcomer = Connect();
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); }, [&] { return lapsed->Closed(); }));
  EXPECT_FALSE(stranger->Closed());
}

TEST_F(HandlerOverTcp, OneUserHoldsAtMostHalfThePlaces) {
  handler.Transport().SetMaxClients(4);
  auto first = Connect();
  auto second = Connect();
  auto third = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*first, "login(viewer,look)"));
  ASSERT_EQ("login(***, ***)=0", Ask(*second, "login(viewer,look)"));
  // The right password, beyond the user's share: not logged in, and no
  // failure counted against the address.
  EXPECT_EQ("login(***, ***)=7", Ask(*third, "login(viewer,look)"));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(*third, "getvalue(Battery Voltage)"));
  EXPECT_EQ(0u, throttle.Failures("127.0.0.1"));
  // Another user still gets in.
  EXPECT_EQ("login(***, ***)=0", Ask(*third, "login(admin,s3cret)"));
  // A place the user gives up can be taken again.
  auto fourth = Connect();
  first->Close();
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); },
                        [&] { return handler.Transport().ClientCount() == 3; }));
  EXPECT_EQ("login(***, ***)=0", Ask(*fourth, "login(viewer,look)"));
}

TEST_F(HandlerOverTcp, UsersOfLowerRightsLeaveAQuarterOfThePlacesToAdministrators) {
  service.m_Users["reader"] = {"read", false, true};
  handler.Transport().SetMaxClients(8);
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(Connect());
  // Six places for users of lower rights together, each within its half.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ("login(***, ***)=0", Ask(*clients[i], i < 4 ? "login(viewer,look)" : "login(reader,read)"));
  }
  EXPECT_EQ("login(***, ***)=7", Ask(*clients[6], "login(reader,read)"));
  EXPECT_EQ("login(***, ***)=7", Ask(*clients[7], "login(reader,read)"));
  // Every place taken: an administrator on an address of its own takes the
  // place of a client that is not logged in, and logs in.
  auto admin = Connect("127.0.0.2");
  EXPECT_EQ("login(***, ***)=0", Ask(*admin, "login(admin,s3cret)"));
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); }, [&] { return clients[6]->Closed(); }));
  // Demoted beyond the share, the administrator's session is no longer
  // logged in.
  service.m_Users["admin"].admin = false;
  ++service.m_nUserChanges;
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(*admin, "getvalue(Battery Voltage)"));
  // A place a user of lower rights gives up is theirs again.
  clients[0]->Close();
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); },
                        [&] { return handler.Transport().ClientCount() == 7; }));
  EXPECT_EQ("login(***, ***)=0", Ask(*clients[7], "login(reader,read)"));
}

TEST_F(HandlerOverTcp, LinesAboutStrangersAreRateLimitedAndAMembersAreNot) {
  apitest::TraceCapture trace;
  // Twice the window's budget of strangers: each connects, is refused a
  // command and hangs up, which makes several lines about it.
  for (unsigned i = 0; i < 2 * hbt::CDebug::kClientLinesPerWindow; ++i) {
    auto stranger = Connect();
    ASSERT_EQ("getvalue(Battery Voltage)=7", Ask(*stranger, "getvalue(Battery Voltage)"));
    stranger->Close();
    ASSERT_TRUE(PumpUntil([&] { handler.DoEvents(&device); },
                          [&] { return handler.Transport().ClientCount() == 0; }));
  }
  auto member = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*member, "login(viewer,look)"));
  ASSERT_EQ("getvalue(Output Source)=0,{{Normal}{3}}", Ask(*member, "getvalue(Output Source)"));
  std::size_t apiLines = 0;
  const std::string text = trace.Text();
  for (std::size_t at = 0; (at = text.find("API:[", at)) != std::string::npos; ++at) ++apiLines;
  // The strangers' lines stop at the budget; the member's after them are
  // all there.
  EXPECT_NE(std::string::npos, text.find("Recv:getvalue(Output Source)")) << text;
  EXPECT_NE(std::string::npos, text.find("Send:getvalue(Output Source)=0")) << text;
  EXPECT_LE(apiLines, hbt::CDebug::kClientLinesPerWindow + 4) << text;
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

  now += webkit::LoginThrottle::kMaxDelayMs;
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

TEST_F(HandlerOverTcp, ALoginAfterAFailureIsHeldThenCheckedNotRefused) {
  auto guesser = Connect();
  ASSERT_EQ("login(***, ***)=6", Ask(*guesser, "login(admin,guess)"));
  // A new connection from the same address does not start afresh: its
  // login, and the lines behind it, wait for the address's turn.
  auto user = Connect();
  const int checks = service.m_nLoginChecks;
  ASSERT_TRUE(user->Send("login(admin,s3cret)\rgetvalue(Battery Voltage)\r"));
  now += 999;
  EXPECT_TRUE(LinesWithin(*user, 20).empty());
  EXPECT_EQ(checks, service.m_nLoginChecks);
  // Other lines of other clients are not held meanwhile.
  EXPECT_EQ("geterrortext(6)=0,{Invalid Password}", Ask(*guesser, "geterrortext(6)"));
  now += 1;
  EXPECT_EQ("login(***, ***)=0", Reply(*user));
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Reply(*user));
  EXPECT_EQ(1u, reports.size());
}

TEST_F(HandlerOverTcp, HeldLoginsFromOneAddressAreCheckedOneWaitApart) {
  auto first = Connect();
  ASSERT_EQ("login(***, ***)=6", Ask(*first, "login(admin,guess1)"));   // wait 1 s
  auto second = Connect();
  auto third = Connect();
  ASSERT_TRUE(second->Send("login(admin,guess2)\r"));
  ASSERT_TRUE(third->Send("login(admin,guess3)\r"));
  EXPECT_TRUE(LinesWithin(*second, 5).empty());
  now += 1000;
  // One of them is checked and fails; that starts the 2 s wait for the other.
  std::vector<std::string> answered = LinesWithin(*second, 10);
  std::vector<std::string> more = LinesWithin(*third, 10);
  answered.insert(answered.end(), more.begin(), more.end());
  EXPECT_EQ((std::vector<std::string>{"login(***, ***)=6"}), answered);
  now += 2000;
  answered = LinesWithin(*second, 10);
  more = LinesWithin(*third, 10);
  answered.insert(answered.end(), more.begin(), more.end());
  EXPECT_EQ((std::vector<std::string>{"login(***, ***)=6"}), answered);
  EXPECT_EQ(3u, throttle.Failures("127.0.0.1"));
}

TEST_F(HandlerOverTcp, AClientThatDoesNotLogInInTimeIsClosed) {
  // While the clients are set up, however slowly, no deadline runs out;
  // then every one that is not logged in is past its deadline.
  handler.SetLoginDeadlineMs(600000);
  auto member = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*member, "login(viewer,look)"));
  // A member that fails a later login is not logged in any more: the
  // deadline runs for it from that failure.
  auto lapsed = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*lapsed, "login(viewer,look)"));
  ASSERT_EQ("login(***, ***)=6", Ask(*lapsed, "login(viewer,nope)"));
  auto idle = Connect();
  auto talker = Connect();
  ASSERT_EQ("geterrortext(7)=0,{Not Logged In}", Ask(*talker, "geterrortext(7)"));
  // Nor is a client whose login the throttle holds spared.
  auto held = Connect();
  ASSERT_TRUE(held->Send("login(admin,s3cret)\r"));
  LinesWithin(*held, 5);
  ASSERT_FALSE(idle->Closed() || talker->Closed() || held->Closed() || lapsed->Closed());
  handler.SetLoginDeadlineMs(1);
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); }, [&] {
    return idle->Closed() && talker->Closed() && held->Closed() && lapsed->Closed();
  }));
  EXPECT_FALSE(held->TryLine().has_value());
  now += webkit::LoginThrottle::kMaxDelayMs;
  EXPECT_EQ("getvalue(Output Source)=0,{{Normal}{3}}", Ask(*member, "getvalue(Output Source)"));
  EXPECT_FALSE(member->Closed());
  EXPECT_EQ(1u, handler.Transport().ClientCount());
}

TEST_F(HandlerOverTcp, ALoginFromAnAddressThatNeverFailedIsNotHeldHoweverManyOthersFail) {
  // More addresses fail than the throttle remembers.
  for (std::size_t i = 0; i < webkit::LoginThrottle::kMaxAddresses + 16; ++i)
    throttle.Failed("API", "admin", "10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  // The longest wait of an address's own leaves a client that logs in late
  // most of its time.
  EXPECT_LE(3 * webkit::LoginThrottle::kMaxDelayMs, CAPICmdHandler::kLoginDeadlineMs);

  auto admin = Connect();
  EXPECT_EQ("login(***, ***)=0", Ask(*admin, "login(admin,s3cret)"));
}

TEST_F(HandlerOverTcp, AClientThatHangsUpWhileItsLoginIsHeldIsDroppedUnchecked) {
  auto guesser = Connect();
  ASSERT_EQ("login(***, ***)=6", Ask(*guesser, "login(admin,guess)"));
  auto held = Connect();
  ASSERT_TRUE(held->Send("login(admin,s3cret)\rgetvalue(Battery Voltage)\r"));
  EXPECT_TRUE(LinesWithin(*held, 10).empty());
  const int checks = service.m_nLoginChecks;
  held->Close();
  // Gone well before its wait is over, and never checked.
  EXPECT_TRUE(PumpUntil([&] { handler.DoEvents(&device); },
                        [&] { return handler.Transport().ClientCount() == 1; }));
  now += webkit::LoginThrottle::kMaxDelayMs;
  LinesWithin(*guesser, 10);
  EXPECT_EQ(checks, service.m_nLoginChecks);
  EXPECT_EQ(1u, throttle.Failures("127.0.0.1"));
  // The other client, still there, is answered as before.
  EXPECT_EQ("login(***, ***)=0", Ask(*guesser, "login(admin,s3cret)"));
}

TEST_F(HandlerOverTcp, LinesBehindAHeldLoginWaitAndAreAllAnswered) {
  auto guesser = Connect();
  ASSERT_EQ("login(***, ***)=6", Ask(*guesser, "login(admin,guess)"));
  std::string lines = "login(admin,s3cret)\r";
  for (int i = 0; i < 40; ++i) lines += "getvalue(Battery Voltage)\r";
  ASSERT_TRUE(guesser->Send(lines));
  EXPECT_TRUE(LinesWithin(*guesser, 20).empty());
  now += webkit::LoginThrottle::kFirstDelayMs;
  EXPECT_EQ("login(***, ***)=0", Reply(*guesser));
  for (int i = 0; i < 40; ++i) ASSERT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Reply(*guesser)) << i;
}

// A new client whose first login is held is not read further meanwhile:
// what it sends waits in its socket, not in the daemon's memory.
TEST_F(HandlerOverTcp, ANewClientWhoseFirstLoginIsHeldIsNotReadOnMeanwhile) {
  auto guesser = Connect();
  ASSERT_EQ("login(***, ***)=6", Ask(*guesser, "login(admin,guess)"));
  auto user = Connect();
  std::string lines = "login(admin,s3cret)\r";
  for (int i = 0; i < 40; ++i) lines += "getvalue(Battery Voltage)\r";
  ASSERT_TRUE(user->Send(lines));
  EXPECT_TRUE(LinesWithin(*user, 40).empty());
  std::size_t pending = 0;
  for (int socket = 0; socket < 4096; ++socket) {
    if (const CWebAPISession* held = handler.GetSession(socket)) {
      pending = std::max(pending, held->m_PendingLines.size());
    }
  }
  EXPECT_LE(pending, 2u);
  now += webkit::LoginThrottle::kFirstDelayMs;
  EXPECT_EQ("login(***, ***)=0", Reply(*user));
  for (int i = 0; i < 40; ++i) ASSERT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", Reply(*user)) << i;
}

TEST_F(HandlerOverTcp, AClientThatDoesNotReadIsPausedAndLosesNothing) {
  auto slow = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*slow, "login(viewer,look)"));
  // A small send buffer on the server's end makes the replies the client
  // leaves unread stay with the server soon.
  int serverEnd = -1;
  for (int fd = 0; fd < 1024 && serverEnd < 0; ++fd) {
    if (handler.Transport().FindSession(fd) != nullptr) serverEnd = fd;
  }
  ASSERT_GE(serverEnd, 0);
  int small = 4096;
  ::setsockopt(serverEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string reply = "getvalue(Battery Voltage)=0,{{27}{3}}";
  // Far more replies than the server keeps unread for a client and the
  // kernel holds for the two ends, few enough that answering them all is
  // quick on a loaded machine too.
  const std::size_t count = 6 * CSocketHandler::kMaxUnreadReplies / reply.size();
  std::string requests;
  for (std::size_t i = 0; i < count; ++i) requests += "getvalue(Battery Voltage)\r";
  std::size_t offered = 0;
  auto offer = [&] {
    const ssize_t n = ::send(slow->Fd(), requests.data() + offered, requests.size() - offered,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) offered += static_cast<std::size_t>(n);
  };
  // The client sends what it can and reads nothing.
  std::size_t mostUnread = 0;
  for (int pass = 0; pass < 3000; ++pass) {
    offer();
    handler.DoEvents(&device);
    mostUnread = std::max(mostUnread, handler.Transport().UnreadTotal());
  }
  EXPECT_GE(mostUnread, CSocketHandler::kMaxUnreadReplies);
  EXPECT_LE(mostUnread, CSocketHandler::kMaxUnreadReplies +
                            CAPICmdHandler::kLinesPerPassLoggedIn * (reply.size() + 2));
  // Then it reads: every line gets its reply, in order.
  std::size_t answered = 0;
  for (int pass = 0; pass < 200000 && answered < count; ++pass) {
    offer();
    handler.DoEvents(&device);
    while (auto line = slow->TryLine()) {
      ASSERT_EQ(reply, *line) << answered;
      ++answered;
    }
  }
  EXPECT_EQ(count, answered);
  EXPECT_FALSE(slow->Closed());
}

TEST_F(HandlerOverTcp, AClientThatSendsAFloodDoesNotDelayAnother) {
  auto flooder = Connect();
  auto other = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*flooder, "login(viewer,look)"));
  std::string flood;
  for (int i = 0; i < 150; ++i) flood += "getvalue(Battery Voltage)\r";
  ASSERT_TRUE(flooder->Send(flood));
  ASSERT_TRUE(other->Send("geterrortext(7)\r"));
  // The other client's line is answered within the passes that answer a
  // few of the flood's, not after all of them.
  std::vector<std::string> flooderLines;
  std::optional<std::string> answer;
  for (int pass = 0; pass < 200 && !answer; ++pass) {
    handler.DoEvents(&device);
    answer = other->TryLine();
    while (auto line = flooder->TryLine()) flooderLines.push_back(*line);
  }
  EXPECT_EQ("geterrortext(7)=0,{Not Logged In}", answer.value_or("<none>"));
  EXPECT_LE(flooderLines.size(), 3 * CAPICmdHandler::kLinesPerPassLoggedIn);
}

TEST_F(HandlerOverTcp, ALineIsRunWithinAFewPassesHoweverManyLoggedInClientsFlood) {
  // A pass's time runs out after a few dozen lines: each reading of the
  // clock is a millisecond later.
  hbt::DWORD fakeMs = 0;
  handler.SetClock([&] { return ++fakeMs; });
  std::vector<std::unique_ptr<TcpClient>> flooders;
  for (int i = 0; i < 40; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i / 4);
    flooders.push_back(std::make_unique<TcpClient>(handler.Transport().GetListenPort(), from.c_str()));
    ASSERT_EQ("successfully connected", Reply(*flooders.back()));
    ASSERT_EQ("login(***, ***)=0", Ask(*flooders.back(), "login(viewer,look)"));
  }
  auto other = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*other, "login(viewer,look)"));
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += "getvalue(Battery Voltage)\r";
  for (auto& flooder : flooders) ASSERT_TRUE(flooder->Send(flood));
  // Every flooder has a backlog waiting before the other client asks.
  for (int pass = 0; pass < 5; ++pass) handler.DoEvents(&device);
  ASSERT_TRUE(other->Send("getvalue(Battery Voltage)\r"));
  int passes = 0;
  std::optional<std::string> answer;
  while (passes < 100 && !answer) {
    handler.DoEvents(&device);
    ++passes;
    answer = other->TryLine();
  }
  EXPECT_EQ("getvalue(Battery Voltage)=0,{{27}{3}}", answer.value_or("<none>"));
  // Forty sessions with a backlog, a few dozen lines a pass: the one that
  // asked least goes first.
  EXPECT_LE(passes, 2);
}

TEST_F(HandlerOverTcp, ALoginFromAnAddressThatDidNotFailRunsBeforeThoseOfOneThatDid) {
  hbt::DWORD passMs = 0;
  hbt::DWORD readingMs = 0;   // how much later each reading of the pass clock is
  handler.SetClock([&] { return passMs += readingMs; });
  auto guesser = Connect("127.0.0.2");
  ASSERT_EQ("login(***, ***)=6", Ask(*guesser, "login(admin,guess)"));
  // Its address's further logins, held, are waiting first.
  std::vector<std::unique_ptr<TcpClient>> suspects;
  for (int i = 0; i < 4; ++i) {
    suspects.push_back(Connect("127.0.0.2"));
    ASSERT_TRUE(suspects.back()->Send("login(admin,guess" + std::to_string(i) + ")\r"));
  }
  LinesWithin(*guesser, 5);
  // A login from an address that never failed comes while no pass has time
  // to run a line.
  readingMs = CAPICmdHandler::kPassTimeMs;
  auto newcomer = Connect();
  ASSERT_TRUE(newcomer->Send("login(admin,s3cret)\r"));
  EXPECT_TRUE(LinesWithin(*newcomer, 5).empty());
  // The waits are over; a pass has time for one line: the newcomer's.
  now += webkit::LoginThrottle::kMaxDelayMs;
  readingMs = CAPICmdHandler::kPassTimeMs * 3 / 5;
  const int checks = service.m_nLoginChecks;
  handler.DoEvents(&device);
  EXPECT_EQ(checks + 1, service.m_nLoginChecks);
  // Its reply went out in that pass: no more pumping.
  std::optional<std::string> reply;
  PumpUntil([] {}, [&] { return (reply = newcomer->TryLine()).has_value(); },
            std::chrono::milliseconds(500));
  EXPECT_EQ("login(***, ***)=0", reply.value_or("<none>"));
}

TEST_F(HandlerOverTcp, ANewClientOnTheSocketNumberOfOneThatLeftStartsAfresh) {
  auto leaving = Connect();
  ASSERT_EQ("login(***, ***)=0", Ask(*leaving, "login(admin,s3cret)"));
  // It leaves just as another comes: one pump sees both, and the socket
  // number it had is free for the newcomer at once.
  // The LF behind the login's CR is taken in the next pass; then the
  // client is read again.
  handler.DoEvents(&device);
  leaving->Close();
  TcpClient next(handler.Transport().GetListenPort());
  EXPECT_EQ("successfully connected", Reply(next));
  EXPECT_EQ("getvalue(Battery Voltage)=7", Ask(next, "getvalue(Battery Voltage)"));
  EXPECT_EQ("setautoupdate(1)=7", Ask(next, "setautoupdate(1)"));
}

}  // namespace
