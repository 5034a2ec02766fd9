// One command API client's session: who logged in (and with what rights),
// whether it wants automatic updates, and its own user variables. Paired
// with its connection by socket and connection number.
//
// Failed logins are counted against the client's address in the login
// throttle shared with the web pages; the handler holds a login line while
// the address must wait, so that Login only ever checks.
#ifndef QUELLOR_API_WEBAPISESSION_H
#define QUELLOR_API_WEBAPISESSION_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string>

#include "HBT.h"
#include "SocketHandler.h"
#include "WebApiError.h"

class CAPIService;
namespace webkit {
class LoginThrottle;
}

class CWebAPISession {
 public:
  enum LoginState { stateUser = 0, stateAdministrator = 1, stateNotLoggedIn = 2 };

  // The result every refused login gets, whatever the reason, so that a
  // client cannot tell which user names exist.
  static constexpr WebApiError kLoginRefused = RsltInvalidPassword;

  CWebAPISession(int socket, CAPIService& service);
  bool operator==(const CWebAPISession& other) const { return m_nSocket == other.m_nSocket; }

  // login(user, password); a refusal is counted in the throttle against
  // m_strAddress. Every attempt starts from not logged in, so a failed
  // login after a good one leaves the session not logged in.
  WebApiError Login(const std::list<std::string>& arguments, webkit::LoginThrottle& throttle);
  // Back to not logged in.
  void LogOut();
  // The one login state: logged in as a user or an administrator.
  bool LoggedIn() const { return m_nLoginState != stateNotLoggedIn; }
  // setautoupdate(0|1).
  WebApiError SetAutoUpdate(const std::list<std::string>& arguments);
  // getuservar(key [, default]): the user's own value, else [DefaultUser]'s,
  // else the default.
  WebApiError GetUserVar(const std::list<std::string>& arguments, std::list<std::string>& results);
  // setuservar(key, value) into the section named after the user. Refused
  // (RsltInvalidParameter) when the section belongs to the service, the
  // key or value could change the settings file's structure, is longer
  // than its bound, or would be a key beyond kMaxUserVariables; refused
  // (RsltDatabaseUnavailable) when the settings file would grow past
  // kMaxSettingsFileForUserVariables or cannot be written. A refusal
  // writes nothing.
  WebApiError SetUserVar(const std::list<std::string>& arguments);

  // The pages keep nine preferences ("Preference0".."Preference8") of a few
  // words each; these leave room to spare while no user can grow the
  // settings file by more than about 10 KB, and no group of users past
  // 1 MiB, so the service's own settings always have room. A value is read
  // back up to 255 characters, so a longer one could never be had again.
  static constexpr std::size_t kMaxUserVariableKeyLength = 64;
  static constexpr std::size_t kMaxUserVariableValueLength = 255;
  static constexpr std::size_t kMaxUserVariables = 32;
  static constexpr std::size_t kMaxSettingsFileForUserVariables = 1024 * 1024;

  bool m_bAutoUpdate = false;
  int m_nSocket;
  // The user of the last login attempt; names the section of the user's
  // variables. The password is never kept.
  std::string m_strUser;
  int m_nLoginState = stateNotLoggedIn;
  // The client's address, as the transport saw it, and which of the
  // transport's connections on this socket it is (CSockSession).
  std::string m_strAddress;
  std::uint64_t m_nConnection = 0;
  // Lines received and not run yet, in order: behind a login held by the
  // throttle, or left when a pass's time ran out. The client is not read
  // while there are any.
  std::deque<CSockMessage> m_PendingLines;
  // The login at the front of m_PendingLines was found held (traced once).
  bool m_bLoginHeld = false;
  // The line budget per pass the transport was last given for this client.
  std::size_t m_nLinesPerPass = 0;
  // Lines of this session run lately (halved whenever the sessions together
  // have run a few lines each), and the pump in which one last ran: the
  // sessions that asked least lately take their turn first, and of those
  // the one that has waited longest.
  std::uint64_t m_nRecentLines = 0;
  std::uint64_t m_nLastTurn = 0;
  // A setuservar refused for a full settings file was traced.
  bool m_bToldSettingsFull = false;
  // What the login was made with (CAPIService::Credential), so that a
  // later change of the user's password ends the session. Never traced.
  std::string m_strCredential;

 private:
  CAPIService* m_pService;
};

#endif
