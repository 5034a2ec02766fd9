// The command API's server object: the TCP transport, the interpreter and
// one session per client connection. Pumped once per main-loop pass
// (DoEvents) and handed the changed variables after each processing
// (OnVarChanged, which only sends them: lines are read and answered in the
// pump alone, so that the UPS's alarms never wait behind API lines).
//
// Every received line gets exactly one reply line: the echo of the command
// as typed ("name(arg, arg)"), "=" and the result code, then "," and the
// brace-encoded results when there are any. A line without a command name,
// and an over-long line, get "=1" alone. Until a session logs in, only
// "login" and "geterrortext" run (others: echo and "=7"); "setvalue" needs
// an administrator (others: echo and "=7"). The arguments of a login never
// appear in its echo or in the trace.
//
// Rights are those of the user now: a change to users or groups is looked
// at before the next line runs. A demoted user's sessions lose the
// administrator's rights; a deleted or disabled user's, or one whose
// password changed, are closed.
//
// Abuse: a login from an address that failed recently is held (with the
// lines behind it, and the client not read meanwhile) until the login
// throttle lets that address try again, then checked as usual; the loop
// never waits for it. A client that hangs up while its login is held is
// closed at once, its lines dropped unchecked. A connection that has not logged in within the login
// deadline after its greeting (or after it lost its login to a failed one)
// is closed, whatever its login is waiting for; a session that is logged in
// is never closed for it. One user's logged-in sessions hold at most
// 1/kLoginShareOfPlaces of the transport's places, and the sessions of all
// users without the administrator's right together at most all but
// 1/kPlacesKeptFromLowerRights of them; a further login with the right
// password is answered "=7" and leaves that session not logged in (so does
// a demotion beyond that share). The places left are held by
// administrators or by clients that have not logged in, which a new client
// replaces: whatever users of lower rights hold, an administrator can
// connect and log in.
//
// A line runs only in the session of the connection it was read from (the
// transport's connection number, never the socket alone); a line whose
// connection has ended is dropped without an answer, and a reply reaches
// only the connection whose line it answers.
//
// A pump runs the received lines for at most kPassTimeMs; what is left runs
// in the next pass, which comes at once. Sessions take turns: those that
// asked least lately first, of those the one that has waited longest, and
// logged-in ones run one line each before any runs more, so that a client
// with one request is answered within a pass or two however many others
// flood; of those not logged in, the ones whose address has failed a
// login lately come last. Until a
// client logs in, the transport hands up only what a login needs
// (CSocketHandler::kFirstLinesPerPass lines a pass); then
// kLinesPerPassLoggedIn.
#ifndef QUELLOR_API_APICMDHANDLER_H
#define QUELLOR_API_APICMDHANDLER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "APICmdCruncher.h"
#include "APIService.h"
#include "SocketHandler.h"
#include "WebAPISession.h"

namespace webkit {
class LoginThrottle;
}

class CAPICmdHandler {
 public:
  static constexpr hbt::DWORD kLoginDeadlineMs = 30000;
  static constexpr hbt::DWORD kPassTimeMs = 50;
  static constexpr std::size_t kLinesPerPassLoggedIn = 4;
  // The sessions' counts of recent lines are halved once they have run
  // this many lines each on average.
  static constexpr std::size_t kAgeAfterLinesEach = 8;
  // One user's logged-in sessions may hold this fraction of the places.
  static constexpr std::size_t kLoginShareOfPlaces = 2;
  // This fraction of the places is never held by the logged-in sessions of
  // users without the administrator's right.
  static constexpr std::size_t kPlacesKeptFromLowerRights = 4;

  // The service is borrowed and must outlive the handler; so must the
  // watcher (may be null) and the throttle (null: the process's shared one).
  explicit CAPICmdHandler(CAPIService& service, CSocketWatcher* watcher = nullptr,
                          webkit::LoginThrottle* throttle = nullptr);
  ~CAPICmdHandler();

  CAPICmdHandler(const CAPICmdHandler&) = delete;
  CAPICmdHandler& operator=(const CAPICmdHandler&) = delete;

  // Opens the listener; throws a new CQLRException 0xc0020006 naming the
  // port when it cannot, and the previous listener (if any) stays in use.
  void Init(int port);
  // A port of 0 or less does nothing and gives false; otherwise Init(port)
  // and true.
  bool SetPort(int port);
  // One pump: accept, read, answer, send. Throws a new CQLRException
  // 0xc0020012 when the sockets cannot be polled.
  void DoEvents(hbt::CAbstractDeviceObject* device);
  // Sends each changed variable as "name=value" to every logged-in session
  // that switched automatic updates on.
  void OnVarChanged(ProcessedVariableMap variables, hbt::CAbstractDeviceObject* device);

  CWebAPISession* AddSession(int socket);
  CWebAPISession* GetSession(int socket);
  void RemoveSession(int socket);
  bool AutoUpdateSessionsExist() const;

  void ProcessSockInput(std::list<CSockMessage>& received, std::list<CSockMessage>& replies);
  // The whole reply line for one received line.
  std::string ExecCommand(CWebAPISession* session, const CSockMessage& line);
  void DropOldSessions();
  void SendAutoUpdates(const std::list<std::string>& lines);
  WebApiError DoCloseSession(CWebAPISession* session);

  CSocketHandler& Transport() { return m_SockHandler; }
  void SetLoginDeadlineMs(hbt::DWORD deadline) { m_dwLoginDeadlineMs = deadline; }
  // The clock the pass's time is measured with (milliseconds; tests).
  void SetClock(std::function<hbt::DWORD()> clock) { m_Clock = std::move(clock); }

 private:
  // Runs one line and queues its reply.
  void RunLine(CWebAPISession& session, const CSockMessage& line, std::list<CSockMessage>& replies);
  // Milliseconds the line must still wait: a login while its address must.
  hbt::DWORD HoldFor(const CWebAPISession& session, const CSockMessage& line);
  // Runs the pending lines, sessions in turn, until they are all run, held
  // or the pass's time is up.
  void RunPendingLines(std::list<CSockMessage>& replies);
  // The sessions, logged in or not, that have lines to run, in turn.
  std::vector<int> SessionsWithLines(bool loggedIn) const;
  // Halves each session's count of recent lines once enough have run.
  void AgeRecentLines();
  // Runs up to maxLines of the session's lines, stopping at a held login or
  // upToMs after started; false when the time ran out.
  bool RunSessionLines(int socket, hbt::DWORD started, hbt::DWORD upToMs, std::size_t maxLines,
                       std::list<CSockMessage>& replies);
  // Tells the transport how many lines each client may send this pass.
  void SetLineBudgets();
  void CloseLateLogins();
  // Closes the clients that hung up while their login was held: nobody is
  // left to answer, and the check would only cost the time of others.
  void DropHeldLoginsOfGoneClients();
  // After a change to users or groups: each logged-in session gets the
  // rights its user has now; a session whose user is gone, disabled or has
  // a new password is closed.
  void ReviewRights();
  // A logged-in administrator's session becomes a user's; beyond the share
  // of users of lower rights it is no longer logged in.
  void Demote(CWebAPISession& session);
  // Tells the transport whether the session's client is logged in; called
  // after every change of the session's login state, so the two never
  // disagree.
  void NoteLoginState(const CWebAPISession& session);
  // How many sessions one user may have logged in at once.
  std::size_t MaxLoginsPerUser() const;
  // How many sessions users without the administrator's right may have
  // logged in at once, all together.
  std::size_t MaxLowerRightsLogins() const;
  // The session, just logged in (or demoted), stays within its user's
  // share of places and, without the administrator's right, within the
  // share of users of lower rights; else why not.
  std::string NoRoomForLogin(const CWebAPISession& session) const;
  // The line as the trace may show it: a login's arguments masked.
  std::string TraceText(const CSockMessage& line) const;

  CAPIService& m_Service;
  CSocketHandler m_SockHandler;
  CAPICmdCruncher m_Cruncher;
  std::list<CWebAPISession> m_WebSessions;
  // The sessions by socket: lines are looked up one by one, and hundreds of
  // clients may be connected.
  std::unordered_map<int, CWebAPISession*> m_SessionBySocket;
  webkit::LoginThrottle& m_Throttle;
  hbt::DWORD m_dwLoginDeadlineMs = kLoginDeadlineMs;
  // The service's count of user changes when the rights were last reviewed.
  unsigned long m_nUserChangesSeen = 0;
  // The replies of the lines being run, so that close() can send a
  // client's earlier replies of the same read before its connection ends.
  std::list<CSockMessage>* m_pPendingReplies = nullptr;
  // Counts the pumps that ran lines (CWebAPISession::m_nLastTurn).
  std::uint64_t m_nPump = 0;
  // Lines run since the counts of recent lines were last halved.
  std::size_t m_nLinesSinceAging = 0;
  std::function<hbt::DWORD()> m_Clock = hbt::GetMillSecCount;
};

#endif
