/*
 * Runs the session's own commands: login, logout, auto-update and user variables. Each checks its
 * argument count first and answers with a WebApiError. Login always starts from logged out, asks
 * the service, counts a refusal in the shared throttle and traces it, and keeps the user's
 * credential on success. User variables are read from the user's section, falling back to
 * DefaultUser, and are written only into the user's own section once name, key and value pass the
 * character and length checks.
 */
#include "WebAPISession.h"

#include <cstdlib>

#include "APIService.h"
#include "LoginThrottle.h"

namespace {

// The section read when the user's own section gives an empty value for the key.
const char kDefaultUserSection[] = "DefaultUser";

// Texts that would start a section, end a line or split a key from its
// value in the settings file.
bool BreaksSettingsLine(const std::string& text) {
  // True when any of CR, LF, "[" or "=" occurs anywhere in the text.
  return text.find_first_of("\r\n[=") != std::string::npos;
}

}  // namespace

CWebAPISession::CWebAPISession(int socket, CAPIService& service)
    : m_nSocket(socket), m_pService(&service) {}

WebApiError CWebAPISession::Login(const std::list<std::string>& arguments,
                                  webkit::LoginThrottle& throttle) {
  // The count is checked before LogOut, so a malformed login leaves the current login as it is.
  if (arguments.size() != 2) return RsltInvalidParameterCount;
  // m_strUser is set before the check, so after a refusal it names the refused user.
  LogOut();
  m_strUser = arguments.front();
  switch (m_pService->CheckLogin(m_strUser, arguments.back())) {
    case CAPIService::loginAdministrator:
      m_nLoginState = stateAdministrator;
      break;
    case CAPIService::loginUser:
      m_nLoginState = stateUser;
      break;
    // Every other result of CheckLogin ends here and gets the same kLoginRefused.
    default:
      throttle.Failed("API", m_strUser, m_strAddress);
      hbt::CDebug::TraceClient(
          hbt::levelWarn, "API:[%d]%s\n", m_nSocket,
          webkit::LoginThrottle::TraceText("API", m_strUser, m_strAddress).c_str());
      return kLoginRefused;
  }
  m_strCredential = m_pService->Credential(m_strUser);
  return RsltSuccess;
}

void CWebAPISession::LogOut() {
  m_nLoginState = stateNotLoggedIn;
  m_strCredential.clear();
}

WebApiError CWebAPISession::SetAutoUpdate(const std::list<std::string>& arguments) {
  if (arguments.size() != 1) return RsltInvalidParameterCount;
  // strtol stops at the first non-digit: "1x" reads as 1, and "abc" as 0, which is accepted.
  const long value = std::strtol(arguments.front().c_str(), nullptr, 10);
  if (value != 0 && value != 1) return RsltInvalidParameter;
  m_bAutoUpdate = value == 1;
  return RsltSuccess;
}

WebApiError CWebAPISession::GetUserVar(const std::list<std::string>& arguments,
                                       std::list<std::string>& results) {
  if (arguments.empty() || arguments.size() > 2) return RsltInvalidParameterCount;
  const std::string& key = arguments.front();
  std::string value = m_pService->GetSetting(m_strUser, key, "");
  // An empty stored value counts as unset, and only the DefaultUser lookup gets the caller's
  // default. getuservar(color, red) gives red when neither section has a non-empty color.
  if (value.empty()) {
    const std::string fallback = arguments.size() == 2 ? arguments.back() : std::string();
    value = m_pService->GetSetting(kDefaultUserSection, key, fallback);
  }
  results.clear();
  results.push_back(value);
  return RsltSuccess;
}

WebApiError CWebAPISession::SetUserVar(const std::list<std::string>& arguments) {
  if (arguments.size() != 2) return RsltInvalidParameterCount;
  const std::string& key = arguments.front();
  const std::string& value = arguments.back();
  // The section is named after m_strUser, so an empty name, one with a breaking character, or a
  // section the service claims is refused before the key is looked at.
  if (m_strUser.empty() || BreaksSettingsLine(m_strUser) || m_pService->IsSystemSection(m_strUser)) {
    hbt::CDebug::Trace(hbt::levelWarn, "API:[%d]setuservar refused: no section of the user's own\n",
                       m_nSocket);
    return RsltInvalidParameter;
  }
  if (BreaksSettingsLine(key) || BreaksSettingsLine(value)) return RsltInvalidParameter;
  // A 65-character key or a 256-character value is refused, and so is an empty key.
  if (key.empty() || key.size() > kMaxUserVariableKeyLength ||
      value.size() > kMaxUserVariableValueLength) {
    return RsltInvalidParameter;
  }
  switch (m_pService->WriteSetting(m_strUser, key, value, kMaxUserVariables,
                                   kMaxSettingsFileForUserVariables)) {
    case CAPIService::writeDone:
      return RsltSuccess;
    case CAPIService::writeTooManyKeys:
      return RsltInvalidParameter;
    case CAPIService::writeFileFull:
      // Told once per client: the client's own refusals must not fill the trace.
      if (!m_bToldSettingsFull) {
        m_bToldSettingsFull = true;
        hbt::CDebug::Trace(hbt::levelWarn,
                           "API:[%d]setuservar refused: the settings file would pass %zu bytes\n",
                           m_nSocket, kMaxSettingsFileForUserVariables);
      }
      return RsltDatabaseUnavailable;
    // writeFailed, and any result not listed, falls through to RsltDatabaseUnavailable.
    case CAPIService::writeFailed:
      break;
  }
  return RsltDatabaseUnavailable;
}
