// One command API client's session: who logged in (and with what rights),
// whether it wants automatic updates, and its own user variables. Paired
// with its connection by socket number.
//
// Failed logins slow the session down: after the n-th failure in a row,
// further logins are refused without looking at the password until
// LoginDelayMs(n) has passed. The loop never waits for it.
#ifndef QUELLOR_API_WEBAPISESSION_H
#define QUELLOR_API_WEBAPISESSION_H

#include <list>
#include <string>

#include "HBT.h"
#include "WebApiError.h"

class CAPIService;

class CWebAPISession {
 public:
  enum LoginState { stateUser = 0, stateAdministrator = 1, stateNotLoggedIn = 2 };

  // The result every refused login gets, whatever the reason, so that a
  // client cannot tell which user names exist.
  static constexpr WebApiError kLoginRefused = RsltInvalidPassword;

  CWebAPISession(int socket, CAPIService& service);
  bool operator==(const CWebAPISession& other) const { return m_nSocket == other.m_nSocket; }

  // login(user, password) at the given time (GetMillSecCount).
  WebApiError Login(const std::list<std::string>& arguments, hbt::DWORD now);
  // setautoupdate(0|1).
  WebApiError SetAutoUpdate(const std::list<std::string>& arguments);
  // getuservar(key [, default]): the user's own value, else [DefaultUser]'s,
  // else the default.
  WebApiError GetUserVar(const std::list<std::string>& arguments, std::list<std::string>& results);
  // setuservar(key, value) into the section named after the user. Refused
  // (RsltInvalidParameter) when the section belongs to the service or the
  // key or value could change the settings file's structure.
  WebApiError SetUserVar(const std::list<std::string>& arguments);

  // 1 s after the first failure, doubling with each further one, at most
  // kMaxLoginDelayMs.
  static hbt::DWORD LoginDelayMs(unsigned failures);
  static constexpr hbt::DWORD kMaxLoginDelayMs = 32000;

  bool m_bAutoUpdate = false;
  int m_nSocket;
  // The user of the last login attempt; names the section of the user's
  // variables. The password is never kept.
  std::string m_strUser;
  int m_nLoginState = stateNotLoggedIn;
  unsigned m_nFailedLogins = 0;
  hbt::DWORD m_dwLastFailedLogin = 0;

 private:
  CAPIService* m_pService;
};

#endif
