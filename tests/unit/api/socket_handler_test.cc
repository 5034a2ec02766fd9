// The command API's transport on real sockets (127.0.0.1 only).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ApiTestSupport.h"
#include "SocketHandler.h"

namespace {

using apitest::PumpUntil;
using apitest::TcpClient;

// Per descriptor: watched for reading, for writing.
class RecordingWatcher : public CSocketWatcher {
 public:
  bool Watch(int fd, bool readable, bool writable) override {
    watched[fd] = {readable, writable};
    return true;
  }
  void Unwatch(int fd) override { watched.erase(fd); }
  std::map<int, std::pair<bool, bool>> watched;
};

class Transport : public ::testing::Test {
 protected:
  Transport() {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    handler.SetBindAddress(loopback);
    EXPECT_TRUE(handler.InitConnectSocket(0));
    port = handler.GetListenPort();
  }

  // A connected client whose greeting has been read.
  std::unique_ptr<TcpClient> Connect(const char* from = nullptr) {
    auto client = std::make_unique<TcpClient>(port, from);
    std::optional<std::string> greeting;
    EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (greeting = client->TryLine()).has_value(); }));
    EXPECT_EQ("successfully connected", greeting.value_or("<none>"));
    return client;
  }

  void Poll() { EXPECT_TRUE(handler.PollSocket(received)); }

  // A client from the address is turned away with the refusal line.
  void ExpectRefused(const char* from) {
    TcpClient refused(port, from);
    std::optional<std::string> line;
    ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (line = refused.TryLine()).has_value(); }));
    EXPECT_EQ("too many connections", *line);
    EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return refused.Closed(); }));
  }

  // The client's socket on the server side, learnt from a line it sends.
  int SocketOf(TcpClient& client) {
    received.clear();
    EXPECT_TRUE(client.Send("who()\r"));
    EXPECT_TRUE(Receive(1));
    const int socket = received.empty() ? -1 : received.back().m_nSocket;
    received.clear();
    return socket;
  }

  // Polls until count lines have arrived.
  bool Receive(std::size_t count) {
    return PumpUntil([&] { Poll(); }, [&] { return received.size() >= count; });
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const CSockMessage& m : received) texts.push_back(m.m_bOverlong ? "<overlong>" : m.m_strText);
    return texts;
  }

  CSocketHandler handler;
  int port = 0;
  std::list<CSockMessage> received;
};

TEST_F(Transport, GreetsEveryClient) {
  auto a = Connect();
  auto b = Connect();
  EXPECT_EQ(2u, handler.ClientCount());
}

TEST_F(Transport, LineSplitAcrossReadsIsOneMessage) {
  auto client = Connect();
  ASSERT_TRUE(client->Send("getvalue(Batt"));
  PumpUntil([&] { Poll(); }, [] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(client->Send("ery Voltage)\r"));
  ASSERT_TRUE(Receive(1));
  EXPECT_EQ(std::vector<std::string>{"getvalue(Battery Voltage)"}, Texts());
}

TEST_F(Transport, LineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"two lines in one read", "a()\rb()\r", {"a()", "b()"}},
      {"CR LF like CR", "a()\r\nb()\r\n", {"a()", "b()"}},
      {"CR CR gives nothing more", "\r\r", {}},
      {"LF inside a line vanishes", "a(\nx)\r", {"a(x)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    auto client = Connect();
    ASSERT_TRUE(client->Send(c.bytes + "end()\r"));
    ASSERT_TRUE(Receive(c.lines.size() + 1));
    std::vector<std::string> expected = c.lines;
    expected.push_back("end()");
    EXPECT_EQ(expected, Texts());
  }
}

TEST_F(Transport, NulEndsTheTextOfItsRead) {
  auto client = Connect();
  ASSERT_TRUE(client->Send(std::string("a()\r\0b()\r", 9)));
  ASSERT_TRUE(Receive(1));
  PumpUntil([&] { Poll(); }, [] { return false; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(client->Send("c()\r"));
  ASSERT_TRUE(Receive(2));
  EXPECT_EQ((std::vector<std::string>{"a()", "c()"}), Texts());
}

TEST_F(Transport, OverlongLineIsReportedOnceAndDiscardedToTheNextCR) {
  auto client = Connect();
  const std::string longest(CSocketHandler::kMaxLineLength, 'x');
  ASSERT_TRUE(client->Send(longest + "\r"));
  ASSERT_TRUE(Receive(1));
  EXPECT_EQ(longest, received.front().m_strText);
  received.clear();

  ASSERT_TRUE(client->Send(std::string(CSocketHandler::kMaxLineLength * 3, 'y')));
  ASSERT_TRUE(client->Send("tail of the long line\rnext()\r"));
  ASSERT_TRUE(Receive(2));
  EXPECT_EQ((std::vector<std::string>{"<overlong>", "next()"}), Texts());
}

TEST_F(Transport, ClientThatClosesIsRemovedInTheSamePoll) {
  auto client = Connect();
  ASSERT_TRUE(client->Send("x()\r"));
  ASSERT_TRUE(Receive(1));
  const int fd = received.front().m_nSocket;
  client->Close();
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 0; }));
  EXPECT_EQ(nullptr, handler.FindSession(fd));
  // A reply queued for it is skipped without failure.
  EXPECT_TRUE(handler.Send({CSockMessage(fd, "x()=0")}));
}

TEST_F(Transport, RepliesEndInCRLF) {
  auto client = Connect();
  ASSERT_TRUE(client->Send("x()\r"));
  ASSERT_TRUE(Receive(1));
  ASSERT_TRUE(handler.Send({CSockMessage(received.front().m_nSocket, "x()=0")}));
  std::optional<std::string> line;
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (line = client->TryLine()).has_value(); }));
  EXPECT_EQ("x()=0", *line);
}

TEST_F(Transport, ClientThatNeverReadsIsDroppedWhileOthersAreServed) {
  // A small receive buffer on the silent client makes its backlog build up
  // on the server side quickly.
  auto silent = std::make_unique<TcpClient>(port);
  int small = 4096;
  ::setsockopt(silent->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 1; }));
  auto reader = Connect();
  ASSERT_TRUE(reader->Send("r()\r"));
  ASSERT_TRUE(Receive(1));
  const int readerSocket = received.front().m_nSocket;
  received.clear();

  // Find the silent client's socket: the record that is not the reader's.
  int silentFd = -1;
  for (int fd = 0; fd < 4096 && silentFd < 0; ++fd) {
    if (fd != readerSocket && handler.FindSession(fd) != nullptr) silentFd = fd;
  }
  ASSERT_GE(silentFd, 0);

  const std::string reply(1000, 'r');
  bool dropped = false;
  for (int round = 0; round < 20000 && !dropped; ++round) {
    dropped = !handler.SendOneMsg(CSockMessage(silentFd, reply), true);
    if (round % 100 == 0) {
      ASSERT_TRUE(handler.SendOneMsg(CSockMessage(readerSocket, "still served"), true));
      std::optional<std::string> line;
      ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (line = reader->TryLine()).has_value(); }));
      EXPECT_EQ("still served", *line);
    }
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(nullptr, handler.FindSession(silentFd));
  EXPECT_NE(nullptr, handler.FindSession(readerSocket));
}

TEST_F(Transport, WhenEverySlotIsTakenANewClientReplacesAStrangerOfTheAddressHoldingTheMost) {
  handler.SetMaxClients(4);
  // The oldest stranger of all is a lone client from an address of its own
  // (a slow remote client); 127.0.0.2 holds three, one of them logged in.
  auto lone = Connect("127.0.0.3");
  auto member = Connect("127.0.0.2");
  auto older = Connect("127.0.0.2");
  auto newer = Connect("127.0.0.2");
  handler.SetLoggedIn(SocketOf(*member), true);
  auto first = Connect("127.0.0.1");
  EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return older->Closed(); }));
  EXPECT_FALSE(lone->Closed());
  EXPECT_FALSE(member->Closed());
  EXPECT_FALSE(newer->Closed());
  EXPECT_EQ(4u, handler.ClientCount());

  // An address that holds as many as any other replaces nobody.
  ExpectRefused("127.0.0.2");
  // One with fewer does: the address holding the most is still 127.0.0.2.
  auto second = Connect("127.0.0.4");
  EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return newer->Closed(); }));
  EXPECT_FALSE(lone->Closed());
  EXPECT_FALSE(first->Closed());

  // Once every client has logged in, a new one is refused with a line.
  for (TcpClient* client : {lone.get(), first.get(), second.get()}) {
    handler.SetLoggedIn(SocketOf(*client), true);
  }
  ExpectRefused("127.0.0.5");
  EXPECT_EQ(4u, handler.ClientCount());
  // A client that loses its login is a stranger again.
  handler.SetLoggedIn(SocketOf(*first), false);
  auto third = Connect("127.0.0.5");
  EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return first->Closed(); }));
  // A place that frees up is taken again.
  member->Close();
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 3; }));
  auto again = Connect();
  EXPECT_EQ(4u, handler.ClientCount());
  // Also when the client leaves just as the next one comes: one poll sees
  // both, and the place is free for the newcomer.
  handler.SetLoggedIn(SocketOf(*again), true);
  handler.SetLoggedIn(SocketOf(*third), true);
  second->Close();
  TcpClient next(port);
  Poll();
  std::optional<std::string> greeting;
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (greeting = next.TryLine()).has_value(); }));
  EXPECT_EQ("successfully connected", *greeting);
}

TEST_F(Transport, ALineIsHandedUpOnlyWhileItsConnectionLasts) {
  // Every place taken by strangers with a line waiting; two newcomers
  // replace them in one poll, the second on the first one's socket number,
  // and get none of their lines.
  handler.SetMaxClients(2);
  auto a = Connect("127.0.0.2");
  auto b = Connect("127.0.0.3");
  const int socketA = SocketOf(*a);
  const std::uint64_t connectionA = handler.FindSession(socketA)->m_nConnection;
  ASSERT_TRUE(a->Send("from a()\r"));
  ASSERT_TRUE(b->Send("from b()\r"));
  TcpClient first(port, "127.0.0.4");
  TcpClient second(port, "127.0.0.5");
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return a->Closed() && b->Closed(); }));
  for (const CSockMessage& line : received) ADD_FAILURE() << "handed up: " << line.m_strText;
  // A reply to the connection that ended never reaches the socket's next
  // owner.
  ASSERT_NE(nullptr, handler.FindSession(socketA)) << "no newcomer took the socket number";
  EXPECT_FALSE(handler.SendOneMsg(CSockMessage(socketA, connectionA, "for a"), false));
  EXPECT_TRUE(handler.Send({CSockMessage(socketA, connectionA, "for a")}));
  EXPECT_TRUE(handler.SendOneMsg(CSockMessage(socketA, "for the newcomer"), true));
  TcpClient& owner = handler.FindSession(socketA)->m_strAddress == "127.0.0.4" ? first : second;
  std::vector<std::string> lines;
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] {
    while (std::optional<std::string> line = owner.TryLine()) lines.push_back(*line);
    return lines.size() >= 2;
  }));
  EXPECT_EQ((std::vector<std::string>{"successfully connected", "for the newcomer"}), lines);
}

TEST_F(Transport, APassHandsUpAtMost32LinesFromOneAddress) {
  // Two clients of one address and one of another, each allowed 32 lines
  // a pass and with 40 waiting.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
    clients.push_back(Connect(from));
    handler.SetLinesPerPass(SocketOf(*clients.back()), 32);
  }
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "x()\r";
  for (auto& client : clients) ASSERT_TRUE(client->Send(lines));
  std::size_t mostFromOne = 0, mostFromOther = 0, total = 0;
  ASSERT_TRUE(PumpUntil([&] {
    received.clear();
    Poll();
    std::map<std::string, std::size_t> perAddress;
    for (const CSockMessage& m : received) ++perAddress[handler.FindSession(m.m_nSocket)->m_strAddress];
    mostFromOne = std::max(mostFromOne, perAddress["127.0.0.2"]);
    mostFromOther = std::max(mostFromOther, perAddress["127.0.0.3"]);
    total += received.size();
  }, [&] { return total >= 120; }));
  EXPECT_EQ(32u, mostFromOne);
  EXPECT_EQ(32u, mostFromOther);
}

TEST_F(Transport, AClientPausedForItsUnreadRepliesThatHangsUpIsRemovedAtOnce) {
  auto client = Connect();
  const int socket = SocketOf(*client);
  int small = 4096;
  ::setsockopt(client->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Replies the client never reads, until it is paused for them (and well
  // short of the queue's limit, which would drop it anyway).
  const std::string reply(1000, 'r');
  for (int i = 0; i < 10000 && handler.FindSession(socket)->PendingOutput() < CSocketHandler::kMaxUnreadReplies; ++i) {
    ASSERT_TRUE(handler.SendOneMsg(CSockMessage(socket, reply), true));
  }
  ASSERT_GE(handler.FindSession(socket)->PendingOutput(), CSocketHandler::kMaxUnreadReplies);
  ::shutdown(client->Fd(), SHUT_WR);
  EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.FindSession(socket) == nullptr; }));
}

TEST_F(Transport, APassHandsUpOnlyWhatEachClientMaySendAndTheRestFollowsInOrder) {
  auto a = Connect();
  auto b = Connect();
  const int socketB = SocketOf(*b);
  handler.SetLinesPerPass(socketB, 5);
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    lines.push_back("line" + std::to_string(i) + "()");
    bytes += lines.back() + "\r";
  }
  ASSERT_TRUE(a->Send(bytes));
  ASSERT_TRUE(b->Send(bytes));
  std::map<int, std::vector<std::string>> bySocket;
  std::map<int, std::size_t> mostInAPass;
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::list<CSockMessage> pass;
        ASSERT_TRUE(handler.PollSocket(pass));
        std::map<int, std::size_t> inPass;
        for (const CSockMessage& m : pass) {
          bySocket[m.m_nSocket].push_back(m.m_strText);
          mostInAPass[m.m_nSocket] = std::max(mostInAPass[m.m_nSocket], ++inPass[m.m_nSocket]);
        }
      },
      [&] { return bySocket.size() == 2 && bySocket.begin()->second.size() == 40 &&
                   bySocket.rbegin()->second.size() == 40; }));
  for (const auto& entry : bySocket) {
    EXPECT_EQ(lines, entry.second);
    EXPECT_EQ(entry.first == socketB ? 5u : CSocketHandler::kFirstLinesPerPass,
              mostInAPass[entry.first]);
  }
}

TEST_F(Transport, APausedClientIsNotReadUntilItMayGoOn) {
  auto client = Connect();
  const int socket = SocketOf(*client);
  handler.SetLinesPerPass(socket, 0);
  ASSERT_TRUE(client->Send("held()\r"));
  PumpUntil([&] { Poll(); }, [] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(received.empty());
  handler.SetLinesPerPass(socket, 1);
  ASSERT_TRUE(Receive(1));
  EXPECT_EQ(std::vector<std::string>{"held()"}, Texts());
}

TEST_F(Transport, OneAddressCannotTakeEverySlot) {
  handler.SetMaxClientsPerAddress(3);
  std::vector<std::unique_ptr<TcpClient>> greedy;
  for (int i = 0; i < 3; ++i) greedy.push_back(std::make_unique<TcpClient>(port, "127.0.0.2"));
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 3; }));
  TcpClient refused(port, "127.0.0.2");
  std::optional<std::string> line;
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return (line = refused.TryLine()).has_value(); }));
  EXPECT_EQ("too many connections", *line);
  EXPECT_TRUE(PumpUntil([&] { Poll(); }, [&] { return refused.Closed(); }));
  // Another address is still served, and its clients carry their address.
  TcpClient other(port, "127.0.0.3");
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 4; }));
  EXPECT_EQ(3u, handler.ClientsFrom("127.0.0.2"));
  EXPECT_EQ(1u, handler.ClientsFrom("127.0.0.3"));
  EXPECT_FALSE(other.Closed());
}

TEST_F(Transport, AcceptsEveryWaitingConnectionInOnePoll) {
  handler.SetMaxClientsPerAddress(20);
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<TcpClient>(port));
  // The connections are complete in the kernel once connect returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Poll();
  EXPECT_EQ(20u, handler.ClientCount());
}

TEST_F(Transport, PortChangeKeepsTheOldListenerWhenTheNewPortIsTaken) {
  CSocketHandler other;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  other.SetBindAddress(loopback);
  ASSERT_TRUE(other.InitConnectSocket(0));
  EXPECT_FALSE(handler.InitConnectSocket(other.GetListenPort()));
  EXPECT_EQ(port, handler.GetListenPort());
  auto client = Connect();

  ASSERT_TRUE(handler.InitConnectSocket(0));
  EXPECT_NE(port, handler.GetListenPort());
  // Clients of the old port stay connected.
  ASSERT_TRUE(client->Send("x()\r"));
  EXPECT_TRUE(Receive(1));
}

TEST_F(Transport, WatcherFollowsTheSockets) {
  RecordingWatcher watcher;
  handler.SetWatcher(&watcher);
  EXPECT_EQ(1u, watcher.watched.size());  // the listener
  auto client = Connect();
  EXPECT_EQ(2u, watcher.watched.size());
  ASSERT_TRUE(client->Send("x()\r"));
  ASSERT_TRUE(Receive(1));
  const int fd = received.front().m_nSocket;
  EXPECT_EQ(1u, watcher.watched.count(fd));
  EXPECT_EQ(std::make_pair(true, false), watcher.watched[fd]);
  // A paused client is not watched for reading.
  handler.SetLinesPerPass(fd, 0);
  EXPECT_EQ(std::make_pair(false, false), watcher.watched[fd]);
  handler.SetLinesPerPass(fd, 1);
  EXPECT_EQ(std::make_pair(true, false), watcher.watched[fd]);
  client->Close();
  ASSERT_TRUE(PumpUntil([&] { Poll(); }, [&] { return handler.ClientCount() == 0; }));
  EXPECT_EQ(0u, watcher.watched.count(fd));
  handler.SetWatcher(nullptr);
}

TEST_F(Transport, TraceCutsLongLinesAfterTheLastComma) {
  apitest::TraceCapture trace;
  std::string text = "getvalue(Battery Voltage)=0,";
  while (text.size() < 60) text += "{x},";
  text += "{last piece of the reply}";
  handler.DumpText(CSockMessage(7, text), false);
  const std::string traced = trace.Text();
  const std::size_t firstComma = text.rfind(',', 64);
  EXPECT_NE(std::string::npos, traced.find("API:[7]Send:" + text.substr(0, firstComma + 1) + "\n"))
      << traced;
  EXPECT_NE(std::string::npos, traced.find("API:[7]     " + text.substr(firstComma + 1) + "\n"))
      << traced;
}

TEST_F(Transport, EveryClientIsServedEveryFewPassesHoweverManySendWithoutEnd) {
  // More logged-in clients with lines waiting than a pass hands up one line
  // each from: 300 from twenty addresses, each far ahead of its replies.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 300; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i / 15);
    clients.push_back(std::make_unique<TcpClient>(port, from.c_str()));
    std::optional<std::string> greeting;
    ASSERT_TRUE(PumpUntil([&] { Poll(); },
                          [&] { return (greeting = clients.back()->TryLine()).has_value(); }));
    const int socket = SocketOf(*clients.back());
    handler.SetLoggedIn(socket, true);
    handler.SetLinesPerPass(socket, 4);
  }
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "x()\r";
  for (auto& client : clients) ASSERT_TRUE(client->Send(lines));
  // Wherever the passes start, no client waits more than a pass or two
  // for its next line while it has lines waiting (at most 4 of its 100 go
  // in a pass).
  std::map<int, int> lastServed;
  int longestWait = 0;
  for (int pass = 1; pass <= 20; ++pass) {
    received.clear();
    Poll();
    for (const CSockMessage& m : received) lastServed[m.m_nSocket] = pass;
    for (const auto& served : lastServed) longestWait = std::max(longestWait, pass - served.second);
  }
  EXPECT_EQ(300u, lastServed.size());
  EXPECT_LE(longestWait, 2);
}

}  // namespace
