// Starting and stopping the embedded web server (the kit): its user
// database with the first-start groups, user and access limits, the
// server's address and directory, the URL handlers in their order, and the
// page handler with the program's page functions and forms.
//
// The first user "admin" gets its password from the setting
// [Web Server] "Initial Admin Password"; no password is built into the
// program. The setting is read only while the user database holds no user
// at all, and emptied once the user exists (or when found set while users
// exist), so the clear text does not stay in the settings file. Without it
// the database is set up without a user and a warning says how to add one.
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ASPHandler.h"
#include "AdminNotice.h"
#include "KitHooks.h"
#include "PortProbe.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "Unix/FileDescriptor.h"
#include "Unix/FileReplace.h"
#include "webkit.h"

namespace {

constexpr int kHostNameFailed = static_cast<int>(0xc0020018u);
constexpr int kHostLookupFailed = static_cast<int>(0xc0020019u);   // host name

const char kAdminGroup[] = "Admin";
const char kUserGroup[] = "User";
const char kFirstUser[] = "admin";
const char kWebSection[] = "Web Server";
const char kInitialPasswordKey[] = "Initial Admin Password";

struct AccessLimit {
  const char* url;
  const char* group;
};

constexpr AccessLimit kAccessLimits[] = {
    {"/Contents/", kUserGroup}, {"/UPS/", kUserGroup},    {"/CC/", kUserGroup},
    {"/goform/", kUserGroup},   {"/Admin/", kAdminGroup},
};

void AddGroups() {
  // Every privilege bit for the administrators, reading for the others.
  if (umAddGroup(kAdminGroup, static_cast<short>(-1), AM_BASIC, 1, 0) != 0 ||
      umAddGroup(kUserGroup, PRIV_READ, AM_BASIC, 1, 0) != 0) {
    throw new CQLRException(qlr::kWebUsersFailed);
  }
}

void AddAccessLimits() {
  for (const AccessLimit& limit : kAccessLimits) {
    if (umAddAccessLimit(limit.url, AM_BASIC, 0, limit.group) != 0) {
      throw new CQLRException(qlr::kWebAccessLimitFailed);
    }
  }
}

// Adds "admin" with the configured initial password; false when none is
// configured.
bool AddFirstUser(const CQuellorSettings& settings) {
  std::string password = settings.GetString(kWebSection, kInitialPasswordKey, "");
  if (password.empty()) {
    // Nobody can log into the web pages: the administrator must hear of it
    // in daemon mode too.
    ReportAdminNotice(std::string("The web user database has no user: set [") + kWebSection +
                      "] " + kInitialPasswordKey + " in " + settings.GetINIPath() +
                      " and restart to create the user " + kFirstUser + "\n");
    return false;
  }
  int added = umAddUser(kFirstUser, password.c_str(), kAdminGroup, 0, 0);
  if (added != 0) throw new CQLRException(qlr::kWebUsersFailed);
  return true;
}

void ForgetInitialPassword(const CQuellorSettings& settings) {
  try {
    settings.WriteString(kWebSection, kInitialPasswordKey, "");
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "[%s] %s could not be emptied in %s\n", kWebSection,
                       kInitialPasswordKey, settings.GetINIPath().c_str());
    error->Report();
  }
}

// The setting is used only for an empty database; set while users exist it
// would otherwise keep a clear password in the settings file for good.
void ForgetUnusedInitialPassword(const CQuellorSettings& settings) {
  if (settings.GetString(kWebSection, kInitialPasswordKey, "").empty()) return;
  hbt::CDebug::Trace(hbt::levelWarn,
                     "[%s] %s is ignored: the web user database already has users; the "
                     "setting was emptied\n",
                     kWebSection, kInitialPasswordKey);
  ForgetInitialPassword(settings);
}

// A file that exists but cannot be read as a user database is copied aside
// before a new one replaces it; the original keeps its name until then, so
// no moment is left without a user database.
void KeepUnreadableFile(const std::string& path) {
  hbt::FileDescriptor original(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!original.IsOpen()) {
    if (errno != ENOENT) {
      hbt::CDebug::Trace(hbt::levelWarn, "Cannot keep the unreadable user database %s: %s\n",
                         path.c_str(), std::strerror(errno));
    }
    return;
  }
  const std::string aside = path + ".bad";
  hbt::SReplaceOptions options;
  options.Mode = 0600;
  std::string error;
  const auto copy = [&original](int fd) { return hbt::CopyFileTail(original.Get(), 0, fd); };
  if (hbt::ReplaceFile(aside, options, copy, &error)) {
    hbt::CDebug::Trace(hbt::levelWarn, "The unreadable user database was kept as %s\n",
                       aside.c_str());
  } else {
    hbt::CDebug::Trace(hbt::levelWarn, "The unreadable user database was not kept: %s\n",
                       error.c_str());
  }
}

struct HostAddress {
  std::string name;
  std::string address;
};

HostAddress LookUpLocalHost() {
  char host[64] = {0};
  if (::gethostname(host, sizeof host - 1) < 0) throw new CQLRException(kHostNameFailed);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    throw new CQLRException(kHostLookupFailed, 1, host);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  HostAddress result;
  result.name = found->ai_canonname != nullptr ? found->ai_canonname : host;
  char dotted[INET_ADDRSTRLEN] = {0};
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::inet_ntop(AF_INET, &first->sin_addr, dotted, sizeof dotted);
  result.address = dotted;
  return result;
}

void DefineUrlHandlers() {
  struct Handler {
    const char* prefix;
    websUrlHandlerProc proc;
    int flags;
  };
  static const Handler kHandlers[] = {
      {"", websSecurityHandler, WEBS_HANDLER_FIRST},
      {"/goform", websFormHandler, 0},
      {"/cgi-bin", websCgiHandler, 0},
      {"/UPS", UPSHandler, 0},
      {"/CC", CCHandler, 0},
      {"", websDefaultHandler, WEBS_HANDLER_LAST},
  };
  for (const Handler& handler : kHandlers) {
    if (websUrlHandlerDefine(handler.prefix, nullptr, 0, handler.proc, handler.flags) == -1) {
      throw new CQLRException(qlr::kWebHandlerFailed);
    }
  }
}

void DeleteUrlHandlers() {
  for (websUrlHandlerProc proc : {websSecurityHandler, websFormHandler, websCgiHandler,
                                  UPSHandler, CCHandler, websDefaultHandler}) {
    websUrlHandlerDelete(proc);
  }
}

}  // namespace

void CQuellorApp::SASPHandlerDeleter::operator()(CASPHandler* handler) const { delete handler; }

void CQuellorApp::SetupGoAhead() {
  setDebugSecurity(1);
  bopen(nullptr, 65536, B_USE_MALLOC);
  if (socketOpen() == -1) throw new CQLRException(qlr::kWebSocketsFailed);
  m_bWebKitOpened = true;

  HostAddress host = LookUpLocalHost();
  std::string webDir = GetWebDir();
  hbt::CDebug::Trace(hbt::levelInfo, "GoAhead::websSetDefaultDir(%s)\n", webDir.c_str());
  websSetDefaultDir(webDir.c_str());
  m_strWebDirServed = webDir;
  hbt::CDebug::Trace(hbt::levelInfo, "GoAhead::websIpaddr(%s)\n", host.address.c_str());
  websSetIpaddr(host.address.c_str());
  hbt::CDebug::Trace(hbt::levelInfo, "GoAhead::websSetHost(%s)\n", host.name.c_str());
  websSetHost(host.name.c_str());
  websSetDefaultPage("index.asp");

  unsigned short port = GetWebPort();
  if (websOpenServer(port, 0) == -1) {
    throw new CQLRException(qlr::kWebListenFailed, 1, ListenFailure(kWebSection, port, ListenAddress(websGetBindAddress())).c_str());
  }
  m_bWebServerOpened = true;

  // After the port: a second start against the same files is refused
  // above, before it touches the running daemon's user database.
  SetupWebUsers();
  DefineUrlHandlers();
  m_pASPHandler.reset(new CASPHandler());
  // The kit's forms answer only administrators (the same test as the page
  // handler's IsUserAdmin).
  formDefineUserMgmt();
}

void CQuellorApp::SetupWebUsers() {
  umOpen();
  std::string path = m_strBaseDir + "umconfig.txt";
  bool restored = umRestore(path.c_str()) == 0;
  if (!restored) {
    hbt::CDebug::Trace(hbt::levelWarn,
                       "Failed GoAhead::umRestore() ...will create new user db file\n");
  }
  bool firstStart = !umGroupExists(kAdminGroup);
  if (firstStart) AddGroups();
  bool userAdded = umGetFirstUser() == nullptr && AddFirstUser(m_Settings);
  if (firstStart) AddAccessLimits();
  if (!userAdded) ForgetUnusedInitialPassword(m_Settings);
  if (!firstStart && !userAdded) return;
  if (!restored) KeepUnreadableFile(path);
  if (umCommit(nullptr) == -1) throw new CQLRException(qlr::kWebUserDatabaseFailed);
  if (userAdded) {
    ForgetInitialPassword(m_Settings);
    SetDefaultUserPrefs(kFirstUser);
  }
}

void CQuellorApp::CleanupGoAhead() {
  m_pASPHandler.reset();
  if (!m_bWebKitOpened) return;
  DeleteUrlHandlers();
  umClose();
  if (m_bWebServerOpened) websCloseServer();
  m_bWebServerOpened = false;
  socketClose();
  bclose();
  m_bWebKitOpened = false;
}
