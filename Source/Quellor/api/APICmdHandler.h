// The command API's server object: the TCP transport, the interpreter and
// one session per client. Pumped once per main-loop pass (DoEvents) and
// handed the changed variables after each processing (OnVarChanged).
//
// Every received line gets exactly one reply line: the echo of the command
// as typed ("name(arg, arg)"), "=" and the result code, then "," and the
// brace-encoded results when there are any. A line without a command name,
// and an over-long line, get "=1" alone. Until a session logs in, only
// "login" and "geterrortext" run (others: echo and "=7"); "setvalue" needs
// an administrator (others: echo and "=7"). The arguments of a login never
// appear in its echo or in the trace.
#ifndef QUELLOR_API_APICMDHANDLER_H
#define QUELLOR_API_APICMDHANDLER_H

#include <functional>
#include <list>
#include <string>

#include "APICmdCruncher.h"
#include "APIService.h"
#include "SocketHandler.h"
#include "WebAPISession.h"

class CAPICmdHandler {
 public:
  // The service is borrowed and must outlive the handler; so must the
  // watcher (may be null).
  explicit CAPICmdHandler(CAPIService& service, CSocketWatcher* watcher = nullptr);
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
  // Pumps, then sends each changed variable as "name=value" to every
  // session that switched automatic updates on.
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
  // The clock of the login delays; GetMillSecCount unless a test sets one.
  void SetClock(std::function<hbt::DWORD()> clock) { m_Clock = std::move(clock); }

 private:
  // The line as the trace may show it: a login's arguments masked.
  std::string TraceText(const CSockMessage& line) const;

  CAPIService& m_Service;
  CSocketHandler m_SockHandler;
  CAPICmdCruncher m_Cruncher;
  std::list<CWebAPISession> m_WebSessions;
  std::function<hbt::DWORD()> m_Clock;
  // The replies of the lines being run, so that close() can send a
  // client's earlier replies of the same read before its connection ends.
  std::list<CSockMessage>* m_pPendingReplies = nullptr;
};

#endif
