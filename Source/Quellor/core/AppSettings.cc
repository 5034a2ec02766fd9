// Setters whose change reaches into the running service.
#include <climits>
#include <string>

#include "DeviceHistory.h"
#include "PortProbe.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "webkit.h"

void CQuellorApp::SetAPIPort(unsigned short port) {
  if (port == GetAPIPort()) return;
  if (!MoveAPIPort(port)) {
    throw new CQLRException(qlr::kAPIListenFailed, 1, std::to_string(port).c_str());
  }
  m_Settings.SetAPIPort(port);
}

// The kit closes the old listener before it opens the new one, and inside a
// request it does both only after the answer; the probe makes sure the new
// port is free first, so the old one stays in force when it is not.
void CQuellorApp::SetWebPort(unsigned short port) {
  unsigned short old = GetWebPort();
  if (port == old) return;
  std::string portText = std::to_string(port);
  if (!CanListenOn(port, ListenAddress(websGetBindAddress()))) throw new CQLRException(qlr::kWebListenFailed, 1, portText.c_str());
  if (m_bWebServerOpened) {
    int listening = websGetPort();
    websCloseListen();
    if (websOpenListen(port, 0) != 0) {
      if (websOpenListen(listening != 0 ? listening : old, 0) != 0) {
        hbt::CDebug::Trace(hbt::levelError, "The web server listens on no port now\n");
      }
      throw new CQLRException(qlr::kWebListenFailed, 1, portText.c_str());
    }
  }
  m_Settings.SetWebPort(port);
}

void CQuellorApp::SetBaudRate(unsigned rate, bool reconnect) {
  if (rate == GetBaudRate()) return;
  m_Settings.SetBaudRate(rate);
  if (!reconnect) return;
  DropDevice();
  m_uPassCount = 0;
  CleanupComms();
}

void CQuellorApp::SetCommPort(const char* port) {
  std::string name = port != nullptr ? port : "";
  if (name == GetCommPort()) return;
  m_Settings.SetCommPort(name.c_str());
  DropDevice();
  m_uPassCount = 0;
  CleanupComms();
}

void CQuellorApp::SetUPSContactClosure(bool on) {
  if (on == IsUPSContactClosure()) return;
  m_Settings.SetUPSContactClosure(on);
  DropDevice();
  // The increment at the end of this pass makes the next one pass 0, on
  // which the variable table is built anew.
  m_uPassCount = UINT_MAX;
  CleanupComms();
}

void CQuellorApp::SetLimitDataLogSize(unsigned megabytes) {
  if (m_pDataLog) m_pDataLog->SetMaxLogSize(megabytes);
  m_Settings.SetLimitDataLogSize(megabytes);
}

void CQuellorApp::SetLimitEventLogSize(unsigned megabytes) {
  if (m_pEventLog) m_pEventLog->SetMaxLogSize(megabytes);
  m_Settings.SetLimitEventLogSize(megabytes);
}

void CQuellorApp::SetLimitDataLogTime(unsigned days) {
  if (m_pDataLog) m_pDataLog->SetMaxNumberOfDays(days);
  m_Settings.SetLimitDataLogTime(days);
}

void CQuellorApp::SetLimitEventLogTime(unsigned days) {
  if (m_pEventLog) m_pEventLog->SetMaxNumberOfDays(days);
  m_Settings.SetLimitEventLogTime(days);
}
