// Starting and stopping the embedded web server (the kit), its user
// database and the handlers that serve the web directory.
#include <string>

#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "webkit.h"

void CQuellorApp::SetupGoAhead() {
  setDebugSecurity(1);
  bopen(nullptr, 65536, B_USE_MALLOC);
  if (socketOpen() == -1) throw new CQLRException(qlr::kWebSocketsFailed);
  m_bWebKitOpened = true;

  umOpen();
  std::string users = m_strBaseDir + "umconfig.txt";
  if (umRestore(users.c_str()) == -1) {
    hbt::CDebug::Trace(hbt::levelWarn,
                       "Failed GoAhead::umRestore() ...will create new user db file\n");
  }

  std::string webDir = GetWebDir();
  hbt::CDebug::Trace(hbt::levelInfo, "GoAhead::websSetDefaultDir(%s)\n", webDir.c_str());
  websSetDefaultDir(webDir.c_str());
  websSetDefaultPage("index.asp");

  unsigned short port = GetWebPort();
  if (websOpenServer(port, 0) == -1) {
    throw new CQLRException(qlr::kWebListenFailed, 1, std::to_string(port).c_str());
  }
  m_bWebServerOpened = true;

  if (websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST) == -1 ||
      websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST) == -1) {
    throw new CQLRException(qlr::kWebHandlerFailed);
  }
}

void CQuellorApp::CleanupGoAhead() {
  if (!m_bWebKitOpened) return;
  websUrlHandlerDelete(websSecurityHandler);
  websUrlHandlerDelete(websDefaultHandler);
  umClose();
  if (m_bWebServerOpened) websCloseServer();
  m_bWebServerOpened = false;
  socketClose();
  bclose();
  m_bWebKitOpened = false;
}
