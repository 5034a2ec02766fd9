#include "APICmdHandler.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "APICodes.h"
#include "LoginThrottle.h"
#include "QLRException.h"

namespace {

const char kMask[] = "***";

// "name(a, b)"; with mask, every argument shows as kMask.
std::string EchoText(const std::string& name, const std::list<std::string>& arguments, bool mask) {
  std::string echo = name + "(";
  bool first = true;
  for (const std::string& argument : arguments) {
    if (!first) echo += ", ";
    echo += mask ? kMask : argument;
    first = false;
  }
  return echo + ")";
}

// The first word of the line when it is "login" in any case, else empty.
// A login line that does not parse as one (no parenthesis, or a "(" in the
// password that moves the name) still carries a password, so whatever
// follows that word is never shown.
std::string LoginWord(const std::string& line) {
  static const char kLogin[] = "login";
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.size() - start < sizeof kLogin - 1) return std::string();
  for (std::size_t i = 0; i + 1 < sizeof kLogin; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[start + i])) != kLogin[i]) return std::string();
  }
  const std::size_t end = start + sizeof kLogin - 1;
  if (end < line.size() && line[end] != '(' && line[end] != ' ' && line[end] != '\t') {
    return std::string();
  }
  return line.substr(start, end - start);
}

// Lets close() reach the replies of the lines being run while it lasts.
struct PendingReplies {
  PendingReplies(std::list<CSockMessage>*& slot, std::list<CSockMessage>& replies) : m_Slot(slot) {
    m_Slot = &replies;
  }
  ~PendingReplies() { m_Slot = nullptr; }
  std::list<CSockMessage>*& m_Slot;
};

// What the trace and the echo show of a line that carries a password: every
// argument masked, or only the word "login" when the line does not parse as
// the login command. Nothing for any other line.
std::optional<std::string> MaskedLogin(const std::string& line, bool parsedAsLogin,
                                       const std::string& name,
                                       const std::list<std::string>& arguments) {
  if (parsedAsLogin) return EchoText(name, arguments, true);
  const std::string loginWord = LoginWord(line);
  if (!loginWord.empty()) return loginWord + "(" + kMask + ")";
  return std::nullopt;
}

}  // namespace

CAPICmdHandler::CAPICmdHandler(CAPIService& service, CSocketWatcher* watcher,
                               webkit::LoginThrottle* throttle)
    : m_Service(service),
      m_Throttle(throttle != nullptr ? *throttle : webkit::LoginThrottle::Shared()) {
  m_SockHandler.SetWatcher(watcher);
  m_Cruncher.SetService(&service);
}

CAPICmdHandler::~CAPICmdHandler() = default;

void CAPICmdHandler::Init(int port) {
  if (!m_SockHandler.InitConnectSocket(port)) {
    throw new CQLRException(apicode::kListenFailed, 1, std::to_string(port).c_str());
  }
}

bool CAPICmdHandler::SetPort(int port) {
  if (port <= 0) return false;
  Init(port);
  return true;
}

void CAPICmdHandler::DoEvents(hbt::CAbstractDeviceObject* device) {
  m_Cruncher.Init(device);
  DropOldSessions();
  ReviewRights();
  CloseLateLogins();
  std::list<CSockMessage> received;
  if (!m_SockHandler.PollSocket(received)) {
    throw new CQLRException(apicode::kSocketFailed, 1, "m_SockHandler.PollSocket()");
  }
  // A client that left in this poll may have its socket number taken by a
  // new one already: its session goes before any line runs.
  DropOldSessions();
  DropHeldLoginsOfGoneClients();
  std::list<CSockMessage> replies;
  ProcessSockInput(received, replies);
  SetLineBudgets();
  if (replies.empty()) return;
  if (!m_SockHandler.Send(replies)) {
    hbt::CDebug::TraceClient(hbt::levelWarn, "Failed m_SockHandler.Send()\n");
  }
}

void CAPICmdHandler::ProcessSockInput(std::list<CSockMessage>& received,
                                      std::list<CSockMessage>& replies) {
  for (CSockMessage& line : received) {
    // A line runs only in the session of the connection it was read from;
    // once that connection is gone, it is dropped unanswered.
    if (m_SockHandler.FindConnection(line.m_nSocket, line.m_nConnection) == nullptr) {
      hbt::CDebug::TraceClient(hbt::levelInfo,
                               "API:[%d]A line of a connection that has ended, dropped\n",
                               line.m_nSocket);
      continue;
    }
    // DropOldSessions has run since the poll: a session on this socket is
    // this connection's.
    CWebAPISession* session = GetSession(line.m_nSocket);
    if (session == nullptr) session = AddSession(line.m_nSocket);
    if (session == nullptr) {
      throw new CQLRException(apicode::kSocketFailed, 1, "failed to add new session");
    }
    session->m_PendingLines.push_back(std::move(line));
  }
  RunPendingLines(replies);
}

std::vector<int> CAPICmdHandler::SessionsWithLines(bool loggedIn) const {
  struct Waiting {
    const CWebAPISession* session;
    bool suspect;
  };
  std::vector<Waiting> waiting;
  for (const CWebAPISession& session : m_WebSessions) {
    if (!session.m_PendingLines.empty() && session.LoggedIn() == loggedIn) {
      // A stranger whose address failed lately comes after those whose
      // address did not: a flood of failing logins from many addresses
      // then costs a newcomer no wait behind their password checks.
      const bool suspect = !loggedIn && m_Throttle.Failures(session.m_strAddress) > 0;
      waiting.push_back({&session, suspect});
    }
  }
  std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
    if (a.suspect != b.suspect) return b.suspect;
    if (a.session->m_nRecentLines != b.session->m_nRecentLines) {
      return a.session->m_nRecentLines < b.session->m_nRecentLines;
    }
    return a.session->m_nLastTurn < b.session->m_nLastTurn;
  });
  std::vector<int> sockets;
  sockets.reserve(waiting.size());
  for (const Waiting& entry : waiting) sockets.push_back(entry.session->m_nSocket);
  return sockets;
}

void CAPICmdHandler::AgeRecentLines() {
  // Aged by the work done, not by the clock: however slowly lines run, a
  // client that sends without end has a count above one that asks once.
  if (m_nLinesSinceAging < kAgeAfterLinesEach * std::max<std::size_t>(1, m_WebSessions.size())) {
    return;
  }
  m_nLinesSinceAging = 0;
  for (CWebAPISession& session : m_WebSessions) session.m_nRecentLines /= 2;
}

void CAPICmdHandler::RunPendingLines(std::list<CSockMessage>& replies) {
  AgeRecentLines();
  const std::vector<int> members = SessionsWithLines(true);
  const std::vector<int> strangers = SessionsWithLines(false);
  if (members.empty() && strangers.empty()) return;
  PendingReplies pending(m_pPendingReplies, replies);
  const hbt::DWORD started = m_Clock();
  ++m_nPump;
  // Sessions that have logged in first, one line each and half of the
  // pass's time, so that strangers sending lines cannot keep them waiting
  // and a session's backlog cannot keep another's single line waiting; then
  // those that have not logged in, so that a logged-in flood cannot keep
  // new clients out; then the logged-in ones again with what is left.
  constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  const struct {
    const std::vector<int>& sockets;
    std::size_t linesEach;
    hbt::DWORD upToMs;
  } rounds[] = {{members, 1, kPassTimeMs / 2},
                {strangers, kAll, kPassTimeMs},
                {members, kAll, kPassTimeMs}};
  bool timeUp = false;
  for (const auto& round : rounds) {
    for (int socket : round.sockets) {
      if (!RunSessionLines(socket, started, round.upToMs, round.linesEach, replies)) {
        timeUp = true;
        break;
      }
    }
  }
  // What is left runs in the next pass, which comes at once.
  if (timeUp) m_SockHandler.WakeAfter(0);
}

bool CAPICmdHandler::RunSessionLines(int socket, hbt::DWORD started, hbt::DWORD upToMs,
                                     std::size_t maxLines, std::list<CSockMessage>& replies) {
  // A line run here may close its own session (close()): look it up anew
  // each time.
  std::size_t ran = 0;
  for (CWebAPISession* session = GetSession(socket);
       ran < maxLines && session != nullptr && !session->m_PendingLines.empty() &&
       m_SockHandler.FindConnection(socket, session->m_nConnection) != nullptr;
       session = GetSession(socket)) {
    if (m_Clock() - started >= upToMs) return false;
    const hbt::DWORD wait = HoldFor(*session, session->m_PendingLines.front());
    if (wait > 0) {
      if (!session->m_bLoginHeld) {
        hbt::CDebug::TraceClient(hbt::levelInfo,
                                 "API:[%d]Login from %s held for %lu ms after failed logins\n", socket,
                           session->m_strAddress.c_str(), static_cast<unsigned long>(wait));
      }
      session->m_bLoginHeld = true;
      m_SockHandler.WakeAfter(wait);
      return true;
    }
    session->m_bLoginHeld = false;
    session->m_nLastTurn = m_nPump;
    ++session->m_nRecentLines;
    ++m_nLinesSinceAging;
    const CSockMessage line = std::move(session->m_PendingLines.front());
    session->m_PendingLines.pop_front();
    RunLine(*session, line, replies);
    ++ran;
  }
  return true;
}

void CAPICmdHandler::SetLineBudgets() {
  for (CWebAPISession& session : m_WebSessions) {
    std::size_t lines = CSocketHandler::kFirstLinesPerPass;
    if (!session.m_PendingLines.empty()) {
      lines = 0;
    } else if (session.LoggedIn()) {
      lines = kLinesPerPassLoggedIn;
    }
    if (lines == session.m_nLinesPerPass) continue;
    session.m_nLinesPerPass = lines;
    m_SockHandler.SetLinesPerPass(session.m_nSocket, lines);
  }
}

void CAPICmdHandler::RunLine(CWebAPISession& session, const CSockMessage& line,
                             std::list<CSockMessage>& replies) {
  if (!line.m_bOverlong) m_SockHandler.DumpText(CSockMessage(line.m_nSocket, TraceText(line)), true);
  replies.emplace_back(line.m_nSocket, line.m_nConnection, ExecCommand(&session, line));
}

std::string CAPICmdHandler::TraceText(const CSockMessage& line) const {
  std::string name;
  std::list<std::string> arguments;
  const bool parsed = CAPICmdCruncher::ParseCommand(line.m_strText.c_str(), name, arguments);
  const bool isLogin = parsed && m_Cruncher.GetCmdId(name.c_str()) == cmdLogin;
  return MaskedLogin(line.m_strText, isLogin, name, arguments).value_or(line.m_strText);
}

std::string CAPICmdHandler::ExecCommand(CWebAPISession* session, const CSockMessage& line) {
  std::string echo = "UnknownFunction()";
  if (session == nullptr) return CAPICmdCruncher::BuildResultText(RsltNoSession, nullptr);
  if (line.m_bOverlong) return CAPICmdCruncher::BuildResultText(RsltParsingError, nullptr);
  try {
    std::string name;
    std::list<std::string> arguments;
    if (!CAPICmdCruncher::ParseCommand(line.m_strText.c_str(), name, arguments)) {
      return CAPICmdCruncher::BuildResultText(RsltParsingError, nullptr);
    }
    const ApiCommand command = m_Cruncher.GetCmdId(name.c_str());
    const std::optional<std::string> masked =
        MaskedLogin(line.m_strText, command == cmdLogin, name, arguments);
    echo = masked ? *masked : EchoText(name, arguments, false);

    if (!session->LoggedIn() && command != cmdLogin && command != cmdGetErrorText) {
      return echo + CAPICmdCruncher::BuildResultText(RsltNotLoggedIn, nullptr);
    }
    if (command == cmdSetValue && session->m_nLoginState != CWebAPISession::stateAdministrator) {
      return echo + CAPICmdCruncher::BuildResultText(RsltNotLoggedIn, nullptr);
    }

    std::list<std::string> results;
    WebApiError code = RsltSuccess;
    switch (command) {
      case cmdLogin:
        code = session->Login(arguments, m_Throttle);
        if (code == RsltSuccess) {
          const std::string full = NoRoomForLogin(*session);
          if (!full.empty()) {
            // The session stays a stranger's, whose lines are rate-limited.
            hbt::CDebug::TraceClient(hbt::levelWarn, "API:[%d]Login of %s from %s refused: %s\n",
                                     session->m_nSocket, session->m_strUser.c_str(),
                                     session->m_strAddress.c_str(), full.c_str());
            session->LogOut();
            code = RsltNotLoggedIn;
          }
        }
        NoteLoginState(*session);
        break;
      case cmdSetAutoUpdate:
        code = session->SetAutoUpdate(arguments);
        break;
      case cmdGetUserVar:
        code = session->GetUserVar(arguments, results);
        break;
      case cmdSetUserVar:
        code = session->SetUserVar(arguments);
        break;
      case cmdClose:
        code = DoCloseSession(session);
        break;
      default:
        return echo + m_Cruncher.ExecCommand(command, arguments);
    }
    return echo + CAPICmdCruncher::BuildResultText(code, &results);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "API:[%d]The device failed the command\n", line.m_nSocket);
  } catch (...) {
    hbt::CDebug::Trace(hbt::levelWarn, "API:[%d]The command failed\n", line.m_nSocket);
  }
  return echo + CAPICmdCruncher::BuildResultText(RsltDeviceError, nullptr);
}

CWebAPISession* CAPICmdHandler::AddSession(int socket) {
  m_WebSessions.emplace_back(socket, m_Service);
  const CSockSession* record = m_SockHandler.FindSession(socket);
  if (record != nullptr) {
    m_WebSessions.back().m_strAddress = record->m_strAddress;
    m_WebSessions.back().m_nConnection = record->m_nConnection;
    // Starts from what the transport gives a new client, so the first
    // change of budget (a pause behind a held login) reaches it.
    m_WebSessions.back().m_nLinesPerPass = record->m_nLinesPerPass;
  }
  m_SessionBySocket.emplace(socket, &m_WebSessions.back());
  return GetSession(socket);
}

hbt::DWORD CAPICmdHandler::HoldFor(const CWebAPISession& session, const CSockMessage& line) {
  if (line.m_bOverlong) return 0;
  std::string name;
  std::list<std::string> arguments;
  if (!CAPICmdCruncher::ParseCommand(line.m_strText.c_str(), name, arguments) ||
      m_Cruncher.GetCmdId(name.c_str()) != cmdLogin) {
    return 0;
  }
  return m_Throttle.WaitMs(session.m_strAddress);
}

void CAPICmdHandler::CloseLateLogins() {
  for (int socket : m_SockHandler.StrangersOlderThan(m_dwLoginDeadlineMs)) {
    hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]No login within %lu s. Closing the connection.\n",
                       socket, static_cast<unsigned long>(m_dwLoginDeadlineMs / 1000));
    m_SockHandler.CloseSession(socket);
    RemoveSession(socket);
  }
}

void CAPICmdHandler::DropHeldLoginsOfGoneClients() {
  std::vector<int> gone;
  for (const CWebAPISession& session : m_WebSessions) {
    if (session.m_bLoginHeld && m_SockHandler.HungUp(session.m_nSocket, session.m_nConnection)) {
      gone.push_back(session.m_nSocket);
    }
  }
  for (int socket : gone) {
    hbt::CDebug::TraceClient(hbt::levelInfo,
                             "API:[%d]The client hung up while its login was held. Closing the "
                             "connection unchecked.\n",
                             socket);
    m_SockHandler.CloseSession(socket);
    RemoveSession(socket);
  }
}

void CAPICmdHandler::NoteLoginState(const CWebAPISession& session) {
  if (m_SockHandler.FindConnection(session.m_nSocket, session.m_nConnection) == nullptr) return;
  m_SockHandler.SetLoggedIn(session.m_nSocket, session.LoggedIn());
}

std::size_t CAPICmdHandler::MaxLoginsPerUser() const {
  return std::max<std::size_t>(1, m_SockHandler.MaxClients() / kLoginShareOfPlaces);
}

std::size_t CAPICmdHandler::MaxLowerRightsLogins() const {
  const std::size_t places = m_SockHandler.MaxClients();
  return places - places / kPlacesKeptFromLowerRights;
}

std::string CAPICmdHandler::NoRoomForLogin(const CWebAPISession& session) const {
  const bool lowerRights = session.m_nLoginState != CWebAPISession::stateAdministrator;
  std::size_t sameUser = 0;
  std::size_t lowerRightsOthers = 0;
  for (const CWebAPISession& other : m_WebSessions) {
    if (&other == &session || !other.LoggedIn()) continue;
    if (other.m_strUser == session.m_strUser) ++sameUser;
    if (other.m_nLoginState != CWebAPISession::stateAdministrator) ++lowerRightsOthers;
  }
  if (sameUser >= MaxLoginsPerUser()) {
    return "the user holds " + std::to_string(MaxLoginsPerUser()) + " of the places already";
  }
  if (lowerRights && lowerRightsOthers >= MaxLowerRightsLogins()) {
    return "users without the administrator's right hold " +
           std::to_string(MaxLowerRightsLogins()) + " of the places already";
  }
  return std::string();
}

void CAPICmdHandler::ReviewRights() {
  const unsigned long changes = m_Service.UserChanges();
  if (changes == m_nUserChangesSeen) return;
  m_nUserChangesSeen = changes;
  std::list<int> ended;
  for (CWebAPISession& session : m_WebSessions) {
    if (!session.LoggedIn()) continue;
    switch (m_Service.RightsNow(session.m_strUser, session.m_strCredential)) {
      case CAPIService::loginAdministrator:
        session.m_nLoginState = CWebAPISession::stateAdministrator;
        break;
      case CAPIService::loginUser:
        if (session.m_nLoginState == CWebAPISession::stateAdministrator) Demote(session);
        break;
      default:
        ended.push_back(session.m_nSocket);
        break;
    }
  }
  for (int socket : ended) {
    hbt::CDebug::Trace(hbt::levelWarn,
                       "API:[%d]The session's user was deleted, disabled or given a new "
                       "password. Closing the connection.\n",
                       socket);
    m_SockHandler.CloseSession(socket);
    RemoveSession(socket);
  }
}

void CAPICmdHandler::Demote(CWebAPISession& session) {
  session.m_nLoginState = CWebAPISession::stateUser;
  const std::string full = NoRoomForLogin(session);
  if (full.empty()) return;
  // Kept as a stranger: it may log in again once there is room, or is
  // closed at the login deadline like any other.
  hbt::CDebug::Trace(hbt::levelWarn,
                     "API:[%d]%s lost the administrator's right and is no longer logged in: %s\n",
                     session.m_nSocket, session.m_strUser.c_str(), full.c_str());
  session.LogOut();
  NoteLoginState(session);
}

CWebAPISession* CAPICmdHandler::GetSession(int socket) {
  const auto found = m_SessionBySocket.find(socket);
  return found != m_SessionBySocket.end() ? found->second : nullptr;
}

void CAPICmdHandler::RemoveSession(int socket) {
  m_SessionBySocket.erase(socket);
  m_WebSessions.remove_if([socket](const CWebAPISession& s) { return s.m_nSocket == socket; });
}

bool CAPICmdHandler::AutoUpdateSessionsExist() const {
  for (const CWebAPISession& session : m_WebSessions) {
    if (session.m_bAutoUpdate) return true;
  }
  return false;
}

void CAPICmdHandler::DropOldSessions() {
  for (auto it = m_WebSessions.begin(); it != m_WebSessions.end();) {
    const CSockSession* record = m_SockHandler.FindSession(it->m_nSocket);
    if (record == nullptr || record->m_nConnection != it->m_nConnection) {
      hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]Removing session from cmd handler.\n",
                         it->m_nSocket);
      m_SessionBySocket.erase(it->m_nSocket);
      it = m_WebSessions.erase(it);
    } else {
      ++it;
    }
  }
}

WebApiError CAPICmdHandler::DoCloseSession(CWebAPISession* session) {
  if (session == nullptr) return RsltNotLoggedIn;
  const int socket = session->m_nSocket;
  if (m_pPendingReplies != nullptr) {
    std::list<CSockMessage> earlier;
    for (auto it = m_pPendingReplies->begin(); it != m_pPendingReplies->end();) {
      auto next = std::next(it);
      if (it->m_nSocket == socket) earlier.splice(earlier.end(), *m_pPendingReplies, it);
      it = next;
    }
    m_SockHandler.Send(earlier);
  }
  m_SockHandler.CloseSession(socket);
  RemoveSession(socket);
  return RsltSuccess;
}

void CAPICmdHandler::OnVarChanged(ProcessedVariableMap variables,
                                  hbt::CAbstractDeviceObject* device) {
  m_Cruncher.Init(device);
  if (!AutoUpdateSessionsExist()) return;
  std::list<std::string> lines;
  for (const auto& entry : variables) {
    const ProcessedVariable* variable = entry.second;
    if (variable == nullptr || !variable->m_bChanged || variable->m_pInfo == nullptr) continue;
    const int state = variable->m_bCritical ? 1 : variable->m_bWarning ? 2 : 3;
    std::string text;
    if (CAPICmdCruncher::FormatDeviceVariable(*variable->m_pInfo, entry.first, variable->m_Value,
                                              -1, text, state) != RsltSuccess) {
      continue;
    }
    try {
      lines.push_back(m_Service.LookupName(entry.first) + "=" + text);
    } catch (CQLRException* raw) {
      std::unique_ptr<CQLRException> error(raw);
      error->Report();
    }
  }
  SendAutoUpdates(lines);
}

void CAPICmdHandler::SendAutoUpdates(const std::list<std::string>& lines) {
  if (lines.empty()) return;
  for (const CWebAPISession& session : m_WebSessions) {
    // A session that fell back to not logged in (a failed login after a
    // good one) keeps its wish but sees no values until it logs in again.
    if (!session.m_bAutoUpdate || !session.LoggedIn()) continue;
    std::list<CSockMessage> messages;
    for (const std::string& line : lines) {
      messages.emplace_back(session.m_nSocket, session.m_nConnection, line);
    }
    if (!m_SockHandler.Send(messages)) {
      CQLRException(apicode::kSocketFailed, 1, "m_SockHandler.Send()").IfReportToLog();
    }
  }
}
