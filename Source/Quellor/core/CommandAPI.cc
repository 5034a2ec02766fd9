// The command API's place in the service: created at start-up on [API] Port,
// pumped once per pass, moved when the port setting changes. Its sockets
// join the web server's select, so a request wakes the loop at once.
#include <memory>

#include "APICmdHandler.h"
#include "INIFile.h"
#include "PortProbe.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "webkit.h"

namespace {

// The service as the command API sees it.
class CAppAPIService : public CAPIService {
 public:
  // Answers the command handler's questions from the application object and the web server kit's
  // user database.
  explicit CAppAPIService(CQuellorApp& app) : m_App(app) {}

  bool FindVariableId(const std::string& name, hbt::IDENTIFIER& id) const override {
    // LookupId throws an allocated exception for an unknown name; it is taken over and deleted
    // here, and the name is reported as not found.
    try {
      id = m_App.LookupId(name.c_str());
      return true;
    } catch (CQLRException* raw) {
      std::unique_ptr<CQLRException> missing(raw);
      return false;
    }
  }

  std::string LookupName(const hbt::IDENTIFIER& id) const override { return m_App.LookupId(id); }

  const ProcessedVariableMap& LastVariables() const override { return m_App.GetLatestVariables(); }

  const std::vector<std::string>& LoggedVariableNames() const override {
    return m_App.GetLoggedVariableNames();
  }

  CDeviceHistory* DataLog() const override { return m_App.GetDeviceVarDB(); }

  LoginResult CheckLogin(const std::string& user, const std::string& password) const override {
    // The hash is computed for unknown names too, so the time taken does
    // not tell which names exist.
    const bool passwordMatches = umCheckPassword(user.c_str(), password.c_str());
    if (!passwordMatches) return loginRefused;
    return Rights(user);
  }

  std::string Credential(const std::string& user) const override {
    return umGetUserPasswordHash(user.c_str());
  }

  LoginResult RightsNow(const std::string& user, const std::string& credential) const override {
    // The credential is the stored password hash as given by Credential, so it stays valid only
    // until that user's password hash changes.
    if (credential.empty() || umGetUserPasswordHash(user.c_str()) != credential) {
      return loginRefused;
    }
    return Rights(user);
  }

  unsigned long UserChanges() const override { return umGetChangeCount(); }

  std::string GetSetting(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const override {
    return m_App.Settings().GetString(section.c_str(), key.c_str(), defaultValue.c_str());
  }

  WriteOutcome WriteSetting(const std::string& section, const std::string& key,
                            const std::string& value, std::size_t maxKeys,
                            std::size_t maxFileBytes) override {
    CINIFile file(m_App.Settings().GetINIPath().c_str());
    // Every other result, kFailed included, falls through to writeFailed.
    switch (file.WriteBoundedString(section.c_str(), key.c_str(), value.c_str(),
                                    CINIFile::WriteBounds{maxKeys, maxFileBytes})) {
      case CINIFile::WriteResult::kWritten: return writeDone;
      case CINIFile::WriteResult::kRefused: return writeTooManyKeys;
      case CINIFile::WriteResult::kFull: return writeFileFull;
      case CINIFile::WriteResult::kFailed: break;
    }
    return writeFailed;
  }

  bool IsSystemSection(const std::string& name) const override {
    return m_App.IsSystemSectionName(name.c_str());
  }

 private:
  // A known user's rights, whatever the password: none while the user or
  // its group is disabled.
  LoginResult Rights(const std::string& user) const {
    const int index = m_App.GetUserIndex(user.c_str());
    // An unknown user or a disabled one is refused before the group is looked at.
    if (index < 0 || !umGetUserEnabled(user.c_str())) return loginRefused;
    const char* group = umGetUserGroup(user.c_str());
    // A group counts only when it is named and exists; a user whose group is missing keeps its own
    // rights.
    if (group != nullptr && *group != '\0' && umGroupExists(group) && !umGetGroupEnabled(group)) {
      return loginRefused;
    }
    return m_App.IsUserAdmin(index) ? loginAdministrator : loginUser;
  }

  CQuellorApp& m_App;
};

// The web server kit's select is the loop's one wait.
class CWebPumpWatcher : public CSocketWatcher {
 public:
  // True only when the kit takes the socket into its select.
  bool Watch(int fd, bool readable, bool writable) override {
    return socketAddExtra(fd, (readable ? SOCKET_READABLE : 0) | (writable ? SOCKET_WRITABLE : 0)) == 0;
  }
  void Unwatch(int fd) override { socketRemoveExtra(fd); }
  void WakeAfter(unsigned ms) override { socketWakeAfter(static_cast<int>(ms)); }
};

}  // namespace

struct CQuellorApp::SAPIParts {
  // The handler is built from the service and the watcher, so they are declared before it: they
  // are built first and destroyed after it.
  explicit SAPIParts(CQuellorApp& app) : service(app), handler(service, &watcher) {}

  CAppAPIService service;
  CWebPumpWatcher watcher;
  CAPICmdHandler handler;
};

void CQuellorApp::SAPIPartsDeleter::operator()(SAPIParts* parts) const { delete parts; }

void CQuellorApp::SetupAPI() {
  // Held by the unique pointer, the parts are freed if Init throws.
  std::unique_ptr<SAPIParts, SAPIPartsDeleter> parts(new SAPIParts(*this));
  hbt::CDebug::Trace(hbt::levelInfo, "Setting up the command API on port %d ...\n",
                     static_cast<int>(GetAPIPort()));
  parts->handler.Transport().SetMaxClientsPerAddress(m_Settings.GetAPIMaxConnectionsPerAddress());
  try {
    parts->handler.Init(GetAPIPort());
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> failure(raw);
    // Only a listen failure is replaced, by one that names the bind address; any other exception
    // passes on unchanged.
    if (failure->GetCode() != static_cast<hbt::DWORD>(qlr::kAPIListenFailed)) throw failure.release();
    throw new CQLRException(
        qlr::kAPIListenFailed, 1,
        ListenFailure("API", GetAPIPort(), parts->handler.Transport().BindAddress()).c_str());
  }
  // The handler is published only after Init succeeded, so PumpAPI and MoveAPIPort never see a
  // half set-up handler.
  m_pAPIHandler = &parts->handler;
  m_pAPIParts = std::move(parts);
}

void CQuellorApp::CleanupAPI() {
  // Cleared before the parts go, so nothing reaches the handler while it is destroyed.
  m_pAPIHandler = nullptr;
  m_pAPIParts.reset();
}

void CQuellorApp::PumpAPI() {
  // The device may be null here, while no UPS is connected.
  if (m_pAPIHandler != nullptr) m_pAPIHandler->DoEvents(m_pDevice.get());
}

bool CQuellorApp::MoveAPIPort(unsigned short port) {
  // With no handler running, only a probe of the port decides; SetAPIPort then stores the port for
  // the next start.
  if (m_pAPIHandler == nullptr) return CanListenOn(port, ListenAddress(nullptr));
  try {
    // A failure thrown by the handler becomes false, and SetAPIPort then throws kAPIListenFailed
    // with the port.
    return m_pAPIHandler->SetPort(port);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> failure(raw);
    return false;
  }
}
