// The command API's network layer: one listening TCP socket and the
// connected clients. Once per main-loop pass it polls every socket without
// waiting, accepts new clients (greeting each with "successfully connected"),
// cuts what clients send into lines ended by CR (LF is ignored, empty lines
// vanish) and sends reply lines ended by CR LF. It knows nothing of commands
// or logins; the session handler pairs each client with a session by socket
// and connection number.
//
// Nothing here blocks the loop, and no client makes a pass long: sockets are
// non-blocking, a client is read once per pass (kReadChunk bytes at most)
// and only once everything it sent before has been taken, and a pass hands
// up at most the lines each client's budget allows (SetLinesPerPass; a new
// client starts with kFirstLinesPerPass), kMaxLinesPerAddress from any one
// address and kMaxLinesPerPass in all, taking clients in turn from where the
// last pass stopped. What a pass leaves is taken by the next ones, which
// come at once (the watcher is asked to wake the loop).
//
// A client that sends faster than it reads is paused, its socket not read,
// while it has kMaxUnreadReplies or more unread, or any at all while the
// clients together have kMaxUnreadTotal unread. A client whose unread output
// passes kMaxOutputQueue when a line is queued for it (automatic updates go
// to a paused client too) is dropped, and so is one with more than
// kMaxUnreadReplies unread once the total is reached. An unfinished line
// longer than kMaxLineLength is handed up once as an over-long message and
// the rest of it, up to the next CR, is thrown away.
//
// At most kMaxClients are served, and at most kMaxClientsPerAddress (or
// what SetMaxClientsPerAddress says) from any one address, so that one
// client cannot take every slot; further ones from that address get
// kRefusalLine and are closed. When every slot is taken, a new client takes
// the place of a client that has not logged in (SetLoggedIn) from the
// address holding the most clients, the oldest there, provided that address
// holds more than the new client's own: a flood from many addresses
// replaces its own connections, not a slow client from an address of its
// own. Otherwise it is refused. A read error, end of input, or a client
// paused for its unread replies hanging up closes the client; a hang-up of
// a client paused for another reason is told (HungUp), for the session
// layer to judge.
//
// Every line handed up carries the number of the connection it was read
// from (counting from 1 for the process's life, unlike socket numbers,
// which are given again as soon as they are closed), and a reply that
// carries one reaches only that connection. Connections are replaced only
// before the pass's lines are cut, so no line handed up outlives its
// connection within the poll.
//
// A CSocketWatcher, when given, is told which descriptors the loop's own
// wait should wake for, so that a request is read as soon as it arrives.
#ifndef QUELLOR_API_SOCKETHANDLER_H
#define QUELLOR_API_SOCKETHANDLER_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "HBT.h"

// One connected client. A socket of -1 marks a record whose connection has
// ended; it is dropped at the end of the poll.
struct CSockSession {
  explicit CSockSession(int socket) : m_nSocket(socket) {}
  bool operator==(const CSockSession& other) const { return m_nSocket == other.m_nSocket; }

  int m_nSocket;
  // The peer's address as text.
  std::string m_strAddress;
  // The unfinished line (LF already left out).
  std::string m_strInput;
  // Reply bytes not yet taken by the client; the first m_nOutputSent of
  // them are already sent.
  std::string m_strOutput;
  std::size_t m_nOutputSent = 0;
  // Inside an over-long line: everything up to the next CR is discarded.
  bool m_bDiscarding = false;
  // Received bytes not cut into lines yet (text after a NUL left out); the
  // client is read again only once they are all taken.
  std::string m_strUnread;
  // Lines the session layer takes from this client per pass; 0 pauses it.
  std::size_t m_nLinesPerPass = 0;
  std::size_t m_nLinesThisPass = 0;
  // Its client is logged in now (the command handler says so): it keeps its
  // place when the slots run out, is never closed for a late login, and
  // trace lines about it are not rate-limited as a stranger's are.
  bool m_bLoggedIn = false;
  // Since when it has been without a login (accepted, or its login lost).
  hbt::DWORD m_dwStrangerSince = 0;
  // The peer has ended its side of the connection (or the connection
  // failed), seen by the poll whether or not the client is being read.
  bool m_bHungUp = false;
  // What the watcher was last told for this socket.
  bool m_bWatchingRead = false;
  bool m_bWatchingWrite = false;
  // Which connection this is, counting from 1: a socket number is given
  // again as soon as it is closed, even within one pass.
  std::uint64_t m_nConnection = 0;

  std::size_t PendingOutput() const { return m_strOutput.size() - m_nOutputSent; }
};

// One line in or out, without CR or LF.
struct CSockMessage {
  CSockMessage() = default;
  CSockMessage(int socket, std::string text, bool overlong = false)
      : m_nSocket(socket), m_strText(std::move(text)), m_bOverlong(overlong) {}
  CSockMessage(int socket, std::uint64_t connection, std::string text, bool overlong = false)
      : m_nSocket(socket), m_nConnection(connection), m_strText(std::move(text)), m_bOverlong(overlong) {}

  int m_nSocket = -1;
  // The connection a received line was read from, or the one a reply is
  // for; 0: whichever holds the socket (greetings, automatic updates).
  std::uint64_t m_nConnection = 0;
  std::string m_strText;
  // A received line that passed kMaxLineLength; its text is empty.
  bool m_bOverlong = false;
};

// Where the loop waits: told to wake for reading (while a client may be
// read) and for writing (while it has output queued) on each socket, and
// when to stop. Watch may refuse a descriptor (false); the socket is then
// still served, only on the next pass instead of at once.
class CSocketWatcher {
 public:
  virtual ~CSocketWatcher();
  virtual bool Watch(int fd, bool readable, bool writable) = 0;
  virtual void Unwatch(int fd) = 0;
  // Work of the handler falls due in `ms` (a held login, or 0: lines left
  // for the next pass): the wait should end by then.
  virtual void WakeAfter(unsigned ms);
};

class CSocketHandler {
 public:
  static constexpr std::size_t kMaxLineLength = 4096;
  static constexpr std::size_t kReadChunk = 4096;
  static constexpr std::size_t kFirstLinesPerPass = 1;
  static constexpr std::size_t kMaxLinesPerAddress = 32;
  static constexpr std::size_t kMaxLinesPerPass = 512;
  static constexpr std::size_t kMaxUnreadReplies = 64 * 1024;
  static constexpr std::size_t kMaxUnreadTotal = 4 * 1024 * 1024;
  static constexpr std::size_t kMaxOutputQueue = 256 * 1024;
  // Clients served at once unless SetMaxClients says otherwise: with the
  // web server's connections, well inside the process's usual descriptor
  // limit of 1024.
  static constexpr std::size_t kMaxClients = 640;
  static constexpr std::size_t kMaxClientsPerAddress = 16;
  static constexpr const char* kGreeting = "successfully connected";
  static constexpr const char* kRefusalLine = "too many connections";

  CSocketHandler();
  ~CSocketHandler();

  CSocketHandler(const CSocketHandler&) = delete;
  CSocketHandler& operator=(const CSocketHandler&) = delete;

  // Borrowed; may be null. Descriptors already open are handed over at once.
  void SetWatcher(CSocketWatcher* watcher);
  // The address the listener binds to (default: every IPv4 address); takes
  // effect at the next InitConnectSocket.
  void SetBindAddress(in_addr address) { m_BindAddress = address; }
  in_addr BindAddress() const { return m_BindAddress; }
  void SetMaxClients(std::size_t count) { m_nMaxClients = count; }
  std::size_t MaxClients() const { return m_nMaxClients; }
  void SetMaxClientsPerAddress(std::size_t count) { m_nMaxClientsPerAddress = count; }
  void WakeAfter(unsigned ms) {
    if (m_pWatcher != nullptr) m_pWatcher->WakeAfter(ms);
  }

  // Opens a listener on the port (0: one the system picks) and only then
  // closes the previous one, so a port that cannot be opened leaves the old
  // listener in use. False when the new one cannot be opened.
  bool InitConnectSocket(int port);
  // The port the listener is bound to; 0 without one.
  int GetListenPort() const;

  // The first record of the socket, or null.
  CSockSession* FindSession(int socket);
  // The record of the socket when it still holds that connection (any, for
  // connection 0), or null.
  CSockSession* FindConnection(int socket, std::uint64_t connection);
  // Removes the records whose connection ended.
  void DropOldSessions();
  // One poll of every socket: accepts, reads, sends queued output, and
  // hands up the lines this pass allows. False only when the poll itself or
  // the listener fails beyond a passing error.
  bool PollSocket(std::list<CSockMessage>& received);
  // The client's line budget per pass (0 pauses it).
  void SetLinesPerPass(int socket, std::size_t lines);
  // Whether the client is logged in now.
  void SetLoggedIn(int socket, bool loggedIn);
  // Whether the connection's peer has hung up: also for a client that is
  // not being read (paused, or its login held), whose end of input the
  // reads would not see.
  bool HungUp(int socket, std::uint64_t connection);
  // Queues each reply whose connection still has its record (others are
  // skipped silently), then sends what the clients take. A client that cannot be
  // written to is removed and the rest still get theirs; false when any
  // was removed.
  bool Send(const std::list<CSockMessage>& replies);
  // One line to one client. With check on, a connection without a record
  // gives false. False also when the client was removed (gone, or not
  // reading).
  bool SendOneMsg(const CSockMessage& message, bool check);
  // Every text to every client, ignoring failures.
  bool Broadcast(const std::list<std::string>& texts);
  // Ends the client's connection: what it has not been sent yet is offered
  // once more without waiting, then the socket is closed and the record
  // removed.
  void CloseSession(int socket);
  // Trace of one line at levelInfo, in pieces cut after commas.
  void DumpText(const CSockMessage& message, bool received) const;

  std::size_t ClientCount() const;
  // Reply bytes queued that the clients have not taken yet, in all.
  std::size_t UnreadTotal() const { return m_nUnreadTotal; }
  std::size_t ClientsFrom(const std::string& address) const;
  // The clients that have been without a login for at least ageMs since
  // they were accepted or lost their login (on the monotonic clock, so that
  // setting the time of day neither closes nor spares anyone).
  std::list<int> StrangersOlderThan(hbt::DWORD ageMs) const;

 private:
  void AcceptClients();
  bool NewSockSession(int listenSocket, bool& retry);
  // Whether a new client from the address may have a slot; when every slot
  // is taken, StrangerToReplace gives up its own.
  bool MakeRoomFor(int fd, const std::string& address);
  // The client a new one from an address holding `fromAddress` clients
  // replaces, or null.
  CSockSession* StrangerToReplace(std::size_t fromAddress);
  // One receive into the client's unread bytes.
  void ReadInput(CSockSession& session);
  // Cuts at most `lines` lines from the unread bytes; the number cut.
  std::size_t CutLines(CSockSession& session, std::size_t lines, std::list<CSockMessage>& received);
  // Hands up this pass's lines, clients in turn.
  void CutPassLines(std::list<CSockMessage>& received);
  // The client has not left too many replies unread.
  bool HasRoomForReplies(const CSockSession& session) const;
  // The client may be read now.
  bool WantsInput(const CSockSession& session) const;
  // Appends the line to the client's queue; false (and the client closed)
  // when the client has left more than kMaxOutputQueue unread.
  bool QueueLine(CSockSession& session, const std::string& text);
  // Sends what the client takes now; false (and the client closed) when
  // the connection failed.
  bool Flush(CSockSession& session);
  void CloseRecord(CSockSession& session);
  void UpdateWatch(CSockSession& session);
  void UpdateWatches();
  void WatchListener();
  void CloseListener();

  int m_nListenSocket = -1;
  in_addr m_BindAddress;
  std::list<CSockSession> m_Sessions;
  // The open sessions by socket: hundreds of clients may be connected, and
  // each line and each ready socket is looked up.
  std::unordered_map<int, CSockSession*> m_SessionBySocket;
  CSocketWatcher* m_pWatcher = nullptr;
  std::size_t m_nMaxClients = kMaxClients;
  std::size_t m_nMaxClientsPerAddress = kMaxClientsPerAddress;
  // Accepting pauses for a while when the process runs out of descriptors,
  // so that a listener that stays readable does not spin the loop.
  bool m_bAcceptPaused = false;
  hbt::DWORD m_dwAcceptPausedAt = 0;
  std::size_t m_nUnreadTotal = 0;
  // Where the next pass starts handing up lines.
  std::size_t m_nNextTurn = 0;
  std::uint64_t m_nConnections = 0;
};

#endif
